// The disk side of receiving an upload: what the multipart parser found in
// one stretch of the body, replayed on the upload's disk lane. Each named
// file part of "files" gets a staged file; a part that is complete gives its
// descriptor back (parking the file under its staging name) unless the
// upload holds only a few and the process has descriptors to spare, so no
// request can use up the process's descriptors however many parts it sends,
// and a parked part is held by its staging number alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "upload/descriptor_budget.hpp"
#include "upload/store.hpp"
#include "web/staging_name.hpp"

namespace quillmere::upload {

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
