// What one upload form post came to: an outcome line per file part, held as
// its parts, and the "Upload Report" page over those lines.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "web/page.hpp"

namespace quillmere::web {

/// What became of one file part.
enum class OutcomeState {
  stored,              ///< the file is in the folder and will survive a power cut
  stored_not_durable,  ///< the file is in the folder, but its name was not synced
  failed,              ///< nothing was stored under the part's name
};

/// One outcome line, held as its parts: the line's text is built only when it
/// is logged or shown, so each client file name is held once however many
/// parts a request has, and an outcome takes a few dozen bytes beside it.
struct Outcome {
  std::string filename;  ///< the client's file name as sent
  /// A system error that stopped the part, or kept its name from being
  /// synced; its description names the destination (or the folder), which is
  /// built again when the line is shown. A platform::NameError when the name
  /// reaches an entry of another name.
  std::error_code error;
  OutcomeState state = OutcomeState::failed;
  /// The destination name names no file of the folder (nothing, ".", "..",
  /// a NUL byte or a staging name); the line says which from the name.
  bool invalid_name = false;
  /// Seldom set: the stored file's name as the folder holds it, where that
  /// differs from the destination name in letter case (a file replaced on
  /// Windows keeps its own), or the other name a NameError concerns.
  std::unique_ptr<std::string> name_in_folder;

  bool stored() const { return state == OutcomeState::stored; }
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

  /// The texts of `count` lines from the `first`, in order.
  std::vector<std::string> lines(std::size_t first, std::size_t count) const;
};

/// The "Upload Report" page over the report's lines, piece by piece;
/// `upload_report` must outlive it.
ListPageStream upload_report_page(const UploadReport& upload_report);

/// The whole "Upload Report" page at once.
std::string render_upload_report_page(const UploadReport& upload_report);

}  // namespace quillmere::web
