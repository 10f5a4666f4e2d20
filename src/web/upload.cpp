// A part is only given its name once the whole request has arrived: the HTTP
// layer stages each part's content in an unnamed file and hands the parts over
// afterwards. Here they are settled in request order: the staged data is put
// on stable storage (file by file for a few parts, with one sync of the whole
// file system for many), each part is renamed onto its destination,
// the folder is synced, and only then are the outcome lines logged, so a
// success line always means the file is there and will survive a power cut.
#include "web/upload.hpp"

#include <algorithm>

#include "log/event_log.hpp"
#include "platform/error_text.hpp"
#include "web/page.hpp"
#include "web/path_join.hpp"
#include "web/stored_name.hpp"

namespace quillmere::web {
namespace {

struct Outcome {
  std::string line;   ///< "name → dest_path (from client_ip)"
  std::string error;  ///< why the part was not stored; empty once stored
};

// Why a stored name names no file of the target folder.
std::string invalid_name_text(const std::string& stored) {
  if (stored.empty()) return "Invalid file name: nothing follows the last separator";
  if (stored.find('\0') != std::string::npos) return "Invalid file name: it holds a NUL byte";
  return "Invalid file name: '" + stored + "' names a folder, not a file";
}

// Why a part cannot be stored, or empty when it was.
std::string store_part(FilePart& part, const std::string& stored, const std::string& dest_path,
                       std::error_code data_synced) {
  if (!is_storable_name(stored)) return invalid_name_text(stored);
  std::error_code ec = part.error;
  if (!ec && !part.content) ec = std::make_error_code(std::errc::io_error);
  if (!ec) ec = data_synced;
  if (!ec) ec = part.content->publish(dest_path);
  return ec ? platform::describe_error(ec, dest_path) : std::string();
}

// Up to this many parts are synced one by one, so that a small upload never
// waits for unrelated writes on the same disk; more share one file-system sync.
constexpr std::size_t max_single_syncs = 8;

// Puts the staged data on stable storage; an error that concerns all parts is
// returned, one that concerns a single part is recorded on it.
std::error_code sync_staged_data(const Site& site, std::vector<FilePart>& files) {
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

std::string upload(const Site& site, const UploadRequest& request, std::vector<FilePart>& files) {
  std::error_code data_synced = sync_staged_data(site, files);

  std::vector<Outcome> outcomes;
  for (FilePart& part : files) {
    if (part.filename.empty()) continue;
    std::string stored = stored_name(part.filename);
    std::string dest_path = join_path(site.target_dir, stored);
    outcomes.push_back(
        {part.filename + std::string(arrow) + dest_path + " (from " + request.client_ip + ")",
         store_part(part, stored, dest_path, data_synced)});
    part.content.reset();
  }

  // The new names are durable only once the folder itself is synced; until
  // then no success is reported.
  bool any_stored = std::any_of(outcomes.begin(), outcomes.end(),
                                [](const Outcome& outcome) { return outcome.error.empty(); });
  std::error_code names_synced =
      any_stored ? platform::sync_folder(site.target_dir) : std::error_code{};

  std::vector<std::string> report_lines;
  report_lines.reserve(outcomes.size());
  for (Outcome& outcome : outcomes) {
    if (outcome.error.empty() && names_synced) {
      outcome.error = "stored, but its name may not survive a power cut: " +
                      platform::describe_error(names_synced, site.target_dir);
    }
    if (outcome.error.empty()) {
      report_lines.push_back("SUCCESS: " + outcome.line);
      logger::info(report_lines.back());
    } else {
      report_lines.push_back("FAIL: " + outcome.line + " (" + outcome.error + ")");
      logger::error(report_lines.back());
    }
  }
  return render_list_page("Upload Report", report_lines);
}

}  // namespace quillmere::web
