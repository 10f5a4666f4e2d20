// The staging room: where the file parts of one upload wait until the whole
// request has arrived. What the form reader found in one stretch of the body
// is replayed here, on the upload's disk lane. Each named file part of
// "files" gets a staged file; a part that is complete gives its descriptor
// back (parking the file under its staging name) unless the upload holds
// only a few and the process has descriptors to spare, so no request can use
// up the process's descriptors however many parts it sends.
//
// A request may send a great many parts, so what it keeps of each until the
// request is complete is small: its name, why staging failed if it did, and
// where its content waits. The content of a complete part waits under a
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
#include <vector>

#include "platform/staged_file.hpp"
#include "upload/descriptor_budget.hpp"

namespace quillmere::upload {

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
  std::uint8_t slot = 0;             ///< for an open part: its place in OpenStagedFiles
  bool may_store = false;            ///< its destination name names a file the folder may hold
  std::uint32_t destination_at = 0;  ///< where its destination name starts in `filename`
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

/// What was found in one stretch of the body, in order: a file part begins
/// (with the client's file name as sent), bytes of its content, or its end.
/// Content bytes stay in the receive buffer they arrived in, and the names
/// of the parts that begin are kept one after another in one string, so that
/// a stretch of many small parts costs a few dozen bytes for each.
class DiskSteps {
 public:
  void begin(std::string_view filename);
  void data(std::string_view bytes);  ///< `bytes` must outlive the steps
  void end();
  bool empty() const { return steps_.empty(); }
  void clear();

 private:
  friend class UploadStaging;
  enum class Kind : std::uint8_t { begin, data, end };
  struct Step {
    std::string_view data;        ///< for data: a view into the receive buffer
    std::uint32_t name_size = 0;  ///< for begin: its name's length in names_
    Kind kind = Kind::end;
  };
  std::vector<Step> steps_;
  std::string names_;
};

/// Stages the file parts of one upload; used by its disk lane only.
class UploadStaging {
 public:
  UploadStaging(std::string target_dir, DescriptorBudget& descriptors)
      : target_dir_(std::move(target_dir)), budget_(descriptors) {}
  ~UploadStaging() { release(); }
  UploadStaging(const UploadStaging&) = delete;
  UploadStaging& operator=(const UploadStaging&) = delete;

  /// Carries out `steps` in order.
  void apply(const DiskSteps& steps);

  /// The parts staged so far, in request order.
  StagedParts& parts() { return parts_; }
  /// The staged files of those parts that are still open.
  OpenStagedFiles& open_files() { return open_; }

  /// Removes every staged file left, open or parked, and gives back its
  /// descriptor.
  void release();

 private:
  void begin(std::string filename);
  void write(std::string_view data);
  void end();

  std::string target_dir_;
  DescriptorBudget& budget_;
  StagedParts parts_;
  OpenStagedFiles open_;
  StagedPart* current_ = nullptr;  ///< the part whose content is arriving
  std::size_t kept_open_ = 0;      ///< complete parts still holding a descriptor
  std::size_t taken_ = 0;          ///< taken from the process's budget
};

}  // namespace quillmere::upload
