// Storing the files of one upload form post and reporting each outcome.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/staged_file.hpp"
#include "web/page.hpp"
#include "web/site.hpp"

namespace quillmere::web {

/// What `upload` takes from the request itself.
struct UploadRequest {
  std::string client_ip;
};

/// One file part of the form field "files", already received in full.
struct FilePart {
  std::string filename;                         ///< the client's file name as sent (may be empty)
  std::optional<platform::StagedFile> content;  ///< the received bytes, unless staging failed
  std::error_code error;  ///< why the content could not be staged, if it could not
};

/// The file parts of one request, in request order; a deque, so that a part
/// stays where it is while more are added.
using FileParts = std::deque<FilePart>;

/// One outcome line, held as its parts: the line's text is built only when it
/// is logged or shown, so each client file name is held once however many
/// parts a request has.
struct Outcome {
  std::string filename;  ///< the client's file name as sent
  /// A system error that stopped the part; its description names the
  /// destination, which is built again from the name when it is shown.
  std::error_code error;
  std::string reason;  ///< any other reason why the part was not stored
  /// The stored file's name as the folder holds it, where that differs from
  /// the stored name in letter case (a file replaced on Windows keeps its
  /// own); empty otherwise.
  std::string name_in_folder;

  bool stored() const { return !error && reason.empty(); }
};

/// The outcome lines of one upload, in request order.
struct UploadReport {
  std::string target_dir;
  std::string client_ip;
  std::vector<Outcome> outcomes;

  /// The text of the i-th line: "SUCCESS: name → dest_path (from client_ip)",
  /// or the failure line with its error description. The destination of a
  /// stored file names it as the folder holds it, as the inventory does.
  std::string line(std::size_t i) const;
};

/// Stores every named part in the target folder, in request order, logs one
/// outcome line per part and returns the lines. Each file name is moved from
/// its part into the report.
UploadReport upload(const Site& site, const UploadRequest& request, FileParts& files);

/// The "Upload Report" page over the report's lines, piece by piece; `report`
/// must outlive it.
ListPageStream report_page(const UploadReport& report);

/// The whole "Upload Report" page at once.
std::string render_report_page(const UploadReport& report);

}  // namespace quillmere::web
