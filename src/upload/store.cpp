// A part is only given its name once the whole request has arrived: staging
// (staging.hpp) keeps each part's content in an unnamed file (or, once the
// part is complete and the request has many, under its staging name with no
// descriptor held) until then. Here the parts are settled in request
// order: the staged data is put on stable storage (file by file for a few
// parts; for many, by one sync of the whole file system where that sync
// promises it, each file then asked for its own writeback error), each part
// is renamed onto its destination, the folder is synced, and only then are
// the outcome lines logged, so a success line always means the file is there
// and will survive a power cut.
#include "upload/store.hpp"

#include <algorithm>
#include <memory>

#include "log/event_log.hpp"
#include "platform/folder.hpp"
#include "platform/system_text.hpp"
#include "web/destination_name.hpp"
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
// from the part to the outcome.
web::Outcome store_part(StagedPart& part, const std::string& target_dir, OpenStagedFiles& open,
                        std::error_code data_synced) {
  web::Outcome outcome;
  outcome.filename = std::move(part.filename);
  const bool staged = part.content != StagedPart::Content::lost;
  // Taken up whatever happens, so that every path out discards what is left.
  std::optional<platform::StagedFile> content;
  if (staged) content.emplace(take_content(part, target_dir, open));
  const std::string stored = web::destination_name(outcome.filename);
  if (!web::is_valid_destination(stored)) {
    outcome.invalid_name = true;
    return outcome;
  }
  std::error_code ec = part.error;
  if (!ec && !staged) ec = std::make_error_code(std::errc::io_error);
  if (!ec) ec = data_synced;
  if (!ec) ec = content->publish(web::join_path(target_dir, stored), web::is_staging_name);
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

std::uint8_t OpenStagedFiles::put(platform::StagedFile file) {
  for (std::uint8_t slot = 0; slot < slots; ++slot) {
    if (!files_[slot]) {
      files_[slot].emplace(std::move(file));
      return slot;
    }
  }
  std::terminate();  // more open parts than an upload keeps
}

platform::StagedFile OpenStagedFiles::take(std::uint8_t slot) {
  platform::StagedFile file = std::move(*files_[slot]);
  files_[slot].reset();
  return file;
}

void OpenStagedFiles::clear() {
  for (auto& file : files_) file.reset();
}

std::uint64_t part_bookkeeping_bytes(std::string_view filename) {
  // A name that does not fit in a string's own place takes a block of its
  // own; the allocator rounds it up to 16 bytes and keeps 8 for itself.
  const std::string in_place;
  const std::uint64_t name =
      filename.size() <= in_place.capacity() ? 0 : (filename.size() + 1 + 8 + 15) / 16 * 16;
  return sizeof(StagedPart) + sizeof(web::Outcome) + name;
}

web::UploadReport upload(const web::Site& site, const UploadRequest& request, StagedParts& parts,
                         OpenStagedFiles& open, logger::EventLog& events) {
  std::error_code data_synced = sync_staged_data(site, parts, open);

  web::UploadReport report{site.target_dir, request.client_ip, {}};
  report.outcomes.reserve(parts.size());
  for (; !parts.empty(); parts.pop_front()) {
    StagedPart& part = parts.front();
    if (part.filename.empty()) continue;
    report.outcomes.push_back(store_part(part, site.target_dir, open, data_synced));
  }
  open.clear();
  parts.shrink_to_fit();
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
      events.info(report.line(i));
    } else {
      events.error(report.line(i));
    }
  }
  return report;
}

}  // namespace quillmere::upload
