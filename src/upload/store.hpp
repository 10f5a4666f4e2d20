// Storing the staged file parts of one upload form post, in request order,
// and logging one outcome line for each.
//
// A request may send a great many parts, so what it keeps of each until
// the request is complete is small: its name, why staging failed if it did,
// and where its content waits. The content of a complete part waits under a
// staging name spelled from a 64-bit number, with no descriptor held, and is
// taken up again by that name; only the few parts still open hold a staged
// file, in a small table of their upload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "log/event_log.hpp"
#include "platform/staged_file.hpp"
#include "web/site.hpp"
#include "web/upload_report.hpp"

namespace quillmere::upload {

/// What `upload` takes from the request itself.
struct UploadRequest {
  std::string client_ip;
};

/// One named file part of the form field "files", as its upload keeps it.
struct StagedPart {
  enum class Content : std::uint8_t {
    open,    ///< in the open staged file at `slot`
    parked,  ///< under the staging name of `staging` in the target folder
    lost,    ///< not staged (see `error`)
  };
  std::string filename;       ///< the client's file name as sent
  std::error_code error;      ///< why the content could not be staged, if it could not
  std::uint64_t staging = 0;  ///< the staging number its staging name is spelled from
  Content content = Content::lost;
  std::uint8_t slot = 0;  ///< for an open part: its place in OpenStagedFiles
};

/// The parts of one request, in request order; a deque, so that adding parts
/// never copies the ones before, and storing them gives the memory back as
/// it goes.
using StagedParts = std::deque<StagedPart>;

/// The staged files of one upload that still hold a descriptor: the part
/// arriving and the few complete ones kept open.
class OpenStagedFiles {
 public:
  /// Eight complete parts kept open for a file-by-file sync, and the part
  /// arriving.
  static constexpr std::size_t slots = 9;

  /// Puts `file` in a free slot and returns it; there must be one.
  std::uint8_t put(platform::StagedFile file);
  platform::StagedFile& at(std::uint8_t slot) { return *files_[slot]; }
  /// Takes the file out of its slot, which is free again.
  platform::StagedFile take(std::uint8_t slot);
  /// Discards every file still held.
  void clear();

 private:
  std::array<std::optional<platform::StagedFile>, slots> files_;
};

/// What one request may hold for its parts (their names and outcomes) until
/// it is answered. 32 MiB lets one form post hold about 200 000 files with
/// short names, far more than a person picks in a browser, while a few such
/// requests at once stay within the order of the upload buffers' budget; a
/// request that needs more is refused before anything is stored.
inline constexpr std::uint64_t max_part_bookkeeping_bytes = 32 * 1024 * 1024;

/// What a named part with the client file name `filename` costs its request
/// until it is answered: its place while staged and its outcome, and its name
/// where the name does not fit in place.
std::uint64_t part_bookkeeping_bytes(std::string_view filename);

/// Stores every named part in the target folder, in request order, logs one
/// outcome line per part in `events` and returns the lines. Each file name is
/// moved from its part into the report, and the parts are consumed as they
/// are stored; files left in `open` are discarded.
web::UploadReport upload(const web::Site& site, const UploadRequest& request, StagedParts& parts,
                         OpenStagedFiles& open, logger::EventLog& events);

}  // namespace quillmere::upload
