// A part is only given its name once the whole request has arrived: staging
// (staging.hpp) keeps each part's content in an unnamed file (or, once the
// part is complete and the request has many, under a hidden name with no
// descriptor held) until then. Here the parts are settled in request
// order: the staged data is put on stable storage (file by file for a few
// parts, with one sync of the whole file system for many where that sync
// promises it), each part is renamed onto its destination, the folder is
// synced, and only then are the outcome lines logged, so a success line
// always means the file is there and will survive a power cut.
#include "upload/store.hpp"

#include <algorithm>

#include "log/event_log.hpp"
#include "platform/error_text.hpp"
#include "web/destination_name.hpp"
#include "web/path_join.hpp"
#include "web/staging_name.hpp"

namespace quillmere::upload {
namespace {

// Why a stored name names no file of the target folder.
std::string invalid_name_text(const std::string& stored) {
  if (stored.empty()) return "Invalid file name: nothing follows the last separator";
  if (stored.find('\0') != std::string::npos) return "Invalid file name: it holds a NUL byte";
  if (web::is_staging_name(stored)) {
    return "Invalid file name: '" + stored + "' is reserved for files being received";
  }
  return "Invalid file name: '" + stored + "' names a folder, not a file";
}

// Why a name that the system would take still names no file of its own.
std::string name_error_text(std::error_code ec, const std::string& stored,
                            const std::string& other) {
  switch (static_cast<platform::NameError>(ec.value())) {
    case platform::NameError::another_entry:
      return "Invalid file name: '" + stored + "' is another name of the entry '" + other +
             "', which is left as it is";
    case platform::NameError::being_received:
      return "Invalid file name: '" + stored + "' is another name of a file being received";
    case platform::NameError::name_not_kept:
      return "Invalid file name: the file system would store it as '" + other +
             "', so it is not stored";
  }
  return ec.message();
}

// Stores the part, or says why it could not be stored; the file name moves
// from the part to the outcome.
web::Outcome store_part(FilePart& part, const std::string& target_dir,
                        std::error_code data_synced) {
  web::Outcome outcome;
  outcome.filename = std::move(part.filename);
  const std::string stored = web::destination_name(outcome.filename);
  if (!web::is_valid_destination(stored)) {
    outcome.reason = invalid_name_text(stored);
    return outcome;
  }
  std::error_code ec = part.error;
  if (!ec && !part.content) ec = std::make_error_code(std::errc::io_error);
  if (!ec) ec = data_synced;
  if (!ec) ec = part.content->publish(web::join_path(target_dir, stored), web::is_staging_name);
  if (ec && ec.category() == platform::name_error_category()) {
    outcome.reason = name_error_text(ec, stored, part.content->name_in_folder());
  } else {
    outcome.error = ec;
  }
  if (!ec) {
    outcome.state = web::OutcomeState::stored;
    outcome.name_in_folder = part.content->name_in_folder();
  }
  return outcome;
}

// Up to this many parts are synced one by one, so that a small upload never
// waits for unrelated writes on the same disk; more share one file-system sync.
constexpr std::size_t max_single_syncs = 8;

// Puts the staged data on stable storage; an error that concerns all parts is
// returned, one that concerns a single part is recorded on it.
std::error_code sync_staged_data(const web::Site& site, FileParts& files) {
  std::size_t staged = static_cast<std::size_t>(std::count_if(
      files.begin(), files.end(), [](const FilePart& part) { return part.content.has_value(); }));
  if (staged == 0) return {};
  if (staged > max_single_syncs) {
    std::error_code ec = platform::sync_file_system(site.target_dir);
    if (ec != std::errc::operation_not_supported) return ec;
  }
  for (FilePart& part : files) {
    if (!part.content) continue;
    if (std::error_code ec = part.content->sync()) {
      part.error = ec;
      part.content.reset();
    }
  }
  return {};
}

}  // namespace

web::UploadReport upload(const web::Site& site, const UploadRequest& request, FileParts& files) {
  std::error_code data_synced = sync_staged_data(site, files);

  web::UploadReport report{site.target_dir, request.client_ip, {}};
  for (FilePart& part : files) {
    if (part.filename.empty()) continue;
    report.outcomes.push_back(store_part(part, site.target_dir, data_synced));
    part.content.reset();
  }

  // The new names are durable only once the folder itself is synced; until
  // then no success is reported.
  bool any_stored = std::any_of(report.outcomes.begin(), report.outcomes.end(),
                                [](const web::Outcome& outcome) { return outcome.stored(); });
  std::error_code names_synced =
      any_stored ? platform::sync_folder(site.target_dir) : std::error_code{};

  for (std::size_t i = 0; i < report.outcomes.size(); ++i) {
    web::Outcome& outcome = report.outcomes[i];
    if (outcome.stored() && names_synced) {
      outcome.state = web::OutcomeState::stored_not_durable;
      outcome.error = names_synced;
    }
    if (outcome.stored()) {
      logger::info(report.line(i));
    } else {
      logger::error(report.line(i));
    }
  }
  return report;
}

}  // namespace quillmere::upload
