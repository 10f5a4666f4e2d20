// A part is only given its name once the whole request has arrived: the HTTP
// layer stages each part's content in an unnamed file (or, once the part is
// complete and the request has many, under a hidden name with no descriptor
// held) and hands the parts over afterwards. Here they are settled in request
// order: the staged data is put on stable storage (file by file for a few
// parts, with one sync of the whole file system for many), each part is
// renamed onto its destination, the folder is synced, and only then are the
// outcome lines logged, so a success line always means the file is there and
// will survive a power cut.
#include "web/upload.hpp"

#include <algorithm>

#include "log/event_log.hpp"
#include "platform/error_text.hpp"
#include "web/page.hpp"
#include "web/path_join.hpp"
#include "web/stored_name.hpp"

namespace quillmere::web {
namespace {

constexpr std::string_view report_title = "Upload Report";

// Why a stored name names no file of the target folder.
std::string invalid_name_text(const std::string& stored) {
  if (stored.empty()) return "Invalid file name: nothing follows the last separator";
  if (stored.find('\0') != std::string::npos) return "Invalid file name: it holds a NUL byte";
  if (platform::is_staging_name(stored)) {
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
Outcome store_part(FilePart& part, const std::string& target_dir, std::error_code data_synced) {
  Outcome outcome{std::move(part.filename), {}, {}, {}};
  const std::string stored = stored_name(outcome.filename);
  if (!is_storable_name(stored)) {
    outcome.reason = invalid_name_text(stored);
    return outcome;
  }
  std::error_code ec = part.error;
  if (!ec && !part.content) ec = std::make_error_code(std::errc::io_error);
  if (!ec) ec = data_synced;
  if (!ec) ec = part.content->publish(join_path(target_dir, stored));
  if (ec && ec.category() == platform::name_error_category()) {
    outcome.reason = name_error_text(ec, stored, part.content->name_in_folder());
  } else {
    outcome.error = ec;
  }
  if (!ec) outcome.name_in_folder = part.content->name_in_folder();
  return outcome;
}

// Up to this many parts are synced one by one, so that a small upload never
// waits for unrelated writes on the same disk; more share one file-system sync.
constexpr std::size_t max_single_syncs = 8;

// Puts the staged data on stable storage; an error that concerns all parts is
// returned, one that concerns a single part is recorded on it.
std::error_code sync_staged_data(const Site& site, FileParts& files) {
  std::size_t staged = static_cast<std::size_t>(std::count_if(
      files.begin(), files.end(), [](const FilePart& part) { return part.content.has_value(); }));
  if (staged == 0) return {};
  if (staged > max_single_syncs) return platform::sync_file_system(site.target_dir);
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

std::string UploadReport::line(std::size_t i) const {
  const Outcome& outcome = outcomes[i];
  const std::string dest_path =
      join_path(target_dir, outcome.name_in_folder.empty() ? stored_name(outcome.filename)
                                                           : outcome.name_in_folder);
  std::string text = outcome.stored() ? "SUCCESS: " : "FAIL: ";
  text += outcome.filename;
  text += arrow;
  text += dest_path;
  text += " (from " + client_ip + ")";
  if (outcome.error) text += " (" + platform::describe_error(outcome.error, dest_path) + ")";
  if (!outcome.reason.empty()) text += " (" + outcome.reason + ")";
  return text;
}

UploadReport upload(const Site& site, const UploadRequest& request, FileParts& files) {
  std::error_code data_synced = sync_staged_data(site, files);

  UploadReport report{site.target_dir, request.client_ip, {}};
  for (FilePart& part : files) {
    if (part.filename.empty()) continue;
    report.outcomes.push_back(store_part(part, site.target_dir, data_synced));
    part.content.reset();
  }

  // The new names are durable only once the folder itself is synced; until
  // then no success is reported.
  bool any_stored = std::any_of(report.outcomes.begin(), report.outcomes.end(),
                                [](const Outcome& outcome) { return outcome.stored(); });
  std::error_code names_synced =
      any_stored ? platform::sync_folder(site.target_dir) : std::error_code{};

  for (std::size_t i = 0; i < report.outcomes.size(); ++i) {
    Outcome& outcome = report.outcomes[i];
    if (outcome.stored() && names_synced) {
      outcome.reason = "stored, but its name may not survive a power cut: " +
                       platform::describe_error(names_synced, site.target_dir);
    }
    if (outcome.stored()) {
      logger::info(report.line(i));
    } else {
      logger::error(report.line(i));
    }
  }
  return report;
}

ListPageStream report_page(const UploadReport& report) {
  return ListPageStream(report_title, report.outcomes.size(),
                        [&report](std::size_t i) { return report.line(i); });
}

std::string render_report_page(const UploadReport& report) {
  std::string page;
  ListPageStream stream = report_page(report);
  while (stream.next(page, std::string::npos)) {
  }
  return page;
}

}  // namespace quillmere::web
