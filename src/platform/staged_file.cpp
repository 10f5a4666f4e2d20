/*
 * Turns NameError values into error codes and manages who owns a staged file. The named flag
 * records that the staging name must be removed; moves hand that duty over, and destruction or
 * being assigned over carries it out through discard.
 */
#include "platform/staged_file.hpp"

#include <utility>

// What every platform shares: a staged file is moved and discarded alike.
namespace quillmere::platform {
namespace {

class NameErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "stored name"; }
  std::string message(int value) const override {
    switch (static_cast<NameError>(value)) {
      case NameError::another_entry:
        return "the name leads to an entry of another name";
      case NameError::being_received:
        return "the name leads to a file being received";
      case NameError::name_not_kept:
        return "the file system would store it under another name";
    }
    return "unknown stored-name error";
  }
};

}  // namespace

const std::error_category& name_error_category() {
  // Error codes compare categories by address, so every code must refer to this one instance.
  static const NameErrorCategory category;
  return category;
}

std::error_code make_error_code(NameError error) {
  return {static_cast<int>(error), name_error_category()};
}

StagedFile::StagedFile(File file, std::string folder, std::string staging_path, bool named)
    : file_(std::move(file)),
      folder_(std::move(folder)),
      staging_path_(std::move(staging_path)),
      named_(named) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : file_(std::move(other.file_)),
      folder_(std::move(other.folder_)),
      staging_path_(std::move(other.staging_path_)),
      named_(std::exchange(other.named_, false)),
      written_(other.written_),
      writeback_from_(other.writeback_from_),
      written_back_(other.written_back_),
      synced_(other.synced_),
      name_in_folder_(std::move(other.name_in_folder_)),
      name_not_durable_(other.name_not_durable_) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    // Must run before the members are replaced: discard needs the old flag and path, and with the
    // new path it would remove the incoming file.
    discard();
    file_ = std::move(other.file_);
    folder_ = std::move(other.folder_);
    staging_path_ = std::move(other.staging_path_);
    named_ = std::exchange(other.named_, false);
    written_ = other.written_;
    writeback_from_ = other.writeback_from_;
    written_back_ = other.written_back_;
    synced_ = other.synced_;
    name_in_folder_ = std::move(other.name_in_folder_);
    name_not_durable_ = other.name_not_durable_;
  }
  return *this;
}

StagedFile::~StagedFile() {
  // Leaves a published or parked file in place, because both steps clear the flag when they
  // succeed.
  discard();
}

}  // namespace quillmere::platform
