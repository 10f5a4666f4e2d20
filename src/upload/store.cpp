// A part is only given its name once the whole request has arrived: staging
// (staging.hpp) keeps each part's content in an unnamed file (or, once the
// part is complete and the request has many, under its staging name with no
// descriptor held) until then. Here the parts are settled in request
// order: the staged data is put on stable storage (file by file for a few
// parts; for many, by one sync of the whole file system where that sync
// promises it, each file then asked for its own writeback error), each part
// is renamed onto its destination, the folder is synced, and only then are
// the outcome lines logged, so a success line always means the file is there
// and will survive a power cut. The lines are made durable before the answer
// that shows them, so the event log survives a power cut with the files it
// reports.
#include "upload/store.hpp"

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "log/event_log.hpp"
#include "platform/folder.hpp"
#include "platform/system_text.hpp"
#include "web/path_join.hpp"
#include "web/staging_name.hpp"

namespace quillmere::upload {
namespace {

// The staged file of a part, taken from its slot or up again by its staging
// name.
platform::StagedFile take_content(StagedPart& part, const std::string& target_dir,
                                  OpenStagedFiles& open) {
  if (part.content == StagedPart::Content::open) return open.take(part.slot);
  return platform::StagedFile::parked(target_dir, web::staging_name(part.staging));
}

// Stores the part, or says why it could not be stored; the file name moves
// from the part to the outcome. `dest_prefix` is the target folder as the
// start of a path to a name in it.
web::Outcome store_part(StagedPart& part, const std::string& target_dir,
                        std::string_view dest_prefix, OpenStagedFiles& open,
                        std::error_code data_synced) {
  web::Outcome outcome;
  outcome.filename = std::move(part.filename);
  const bool staged = part.content != StagedPart::Content::lost;
  // Taken up whatever happens, so that every path out discards what is left.
  std::optional<platform::StagedFile> content;
  if (staged) content.emplace(take_content(part, target_dir, open));
  // Its names were given when it began (web/part_names.hpp).
  if (!part.may_store) {
    outcome.invalid_name = true;
    return outcome;
  }
  std::error_code ec = part.error;
  if (!ec && !staged) ec = std::make_error_code(std::errc::io_error);
  if (!ec) ec = data_synced;
  if (!ec) {
    std::string dest_path(dest_prefix);
    dest_path += std::string_view(outcome.filename).substr(part.destination_at);
    ec = content->publish(dest_path, web::is_staging_name);
  }
  outcome.error = ec;
  const bool other_name = ec && ec.category() == platform::name_error_category();
  if (!ec) {
    const std::error_code& unsynced = content->name_not_durable();
    outcome.state = unsynced ? web::OutcomeState::stored_not_durable : web::OutcomeState::stored;
    outcome.error = unsynced;
  }
  if ((!ec || other_name) && !content->name_in_folder().empty()) {
    outcome.name_in_folder = std::make_unique<std::string>(content->name_in_folder());
  }
  return outcome;
}

// Outcome lines made and logged at once: a request of many parts then asks
// for its lines and hands them to the event log once per so many parts, and
// holds no more of them than that.
constexpr std::size_t lines_per_batch = 64;

// Up to this many parts are synced one by one, so that a small upload never
// waits for unrelated writes on the same disk; more share one file-system sync.
constexpr std::size_t max_single_syncs = 8;

// Puts the staged data on stable storage; an error that concerns all parts is
// returned, one that concerns a single part is recorded on it. A file-system
// sync reports a writeback error once, to whichever caller comes first (a
// request of another upload, another program), so after it each file is
// asked for what it lost itself: its own part fails, whoever synced.
std::error_code sync_staged_data(const web::Site& site, StagedParts& parts, OpenStagedFiles& open) {
  const auto is_staged = [](const StagedPart& part) {
    return part.content != StagedPart::Content::lost;
  };
  const auto staged =
      static_cast<std::size_t>(std::count_if(parts.begin(), parts.end(), is_staged));
  if (staged == 0) return {};
  bool file_system_synced = false;
  if (staged > max_single_syncs) {
    std::error_code ec = platform::sync_file_system(site.target_dir);
    if (ec && ec != std::errc::operation_not_supported) return ec;
    file_system_synced = !ec;
  }
  const auto settle = [file_system_synced](platform::StagedFile& file) {
    return file_system_synced ? file.confirm_synced() : file.sync();
  };
  for (StagedPart& part : parts) {
    if (!is_staged(part)) continue;
    std::error_code ec;
    if (part.content == StagedPart::Content::open) {
      ec = settle(open.at(part.slot));
      if (ec) open.take(part.slot);  // discarded
    } else {
      // Parked again once synced; discarded if it cannot be.
      platform::StagedFile file =
          platform::StagedFile::parked(site.target_dir, web::staging_name(part.staging));
      ec = settle(file);
      if (!ec) ec = file.park();
    }
    if (ec) {
      part.error = ec;
      part.content = StagedPart::Content::lost;
    }
  }
  return {};
}

}  // namespace

web::UploadReport upload(const web::Site& site, const UploadRequest& request, StagedParts& parts,
                         OpenStagedFiles& open, logger::EventLog& events) {
  std::error_code data_synced = sync_staged_data(site, parts, open);

  web::UploadReport upload_report{site.target_dir, request.client_ip, {}};
  std::vector<web::Outcome>& outcomes = upload_report.outcomes;
  outcomes.reserve(parts.size());
  const std::string dest_prefix = web::join_path(site.target_dir, "");
  for (; !parts.empty(); parts.pop_front()) {
    StagedPart& part = parts.front();
    if (part.filename.empty()) continue;
    outcomes.push_back(store_part(part, site.target_dir, dest_prefix, open, data_synced));
  }
  open.clear();
  parts.shrink_to_fit();
  // The new names are durable only once the folder itself is synced; until
  // then no success is reported.
  const bool any_stored = std::any_of(
      outcomes.begin(), outcomes.end(),
      [](const web::Outcome& outcome) { return outcome.state == web::OutcomeState::stored; });
  std::error_code names_synced =
      any_stored ? platform::sync_folder(site.target_dir) : std::error_code{};

  for (web::Outcome& outcome : outcomes) {
    if (outcome.state == web::OutcomeState::stored && names_synced) {
      outcome.state = web::OutcomeState::stored_not_durable;
      outcome.error = names_synced;
    }
  }
  // The lines are made and written a batch at a time, so that a request of
  // many parts holds only a few of them at once.
  for (std::size_t first = 0; first < outcomes.size(); first += lines_per_batch) {
    const std::size_t count = std::min(lines_per_batch, outcomes.size() - first);
    std::vector<std::string> lines = upload_report.lines(first, count);
    std::vector<logger::EventRecord> records(count);
    for (std::size_t i = 0; i < count; ++i) {
      records[i].error = outcomes[first + i].state != web::OutcomeState::stored;
      records[i].message = std::move(lines[i]);
    }
    events.write(records);
  }
  if (!outcomes.empty()) events.make_durable();
  return upload_report;
}

}  // namespace quillmere::upload
