/*
 * Hands a staged file's descriptor, temporary name and progress from one object to another, so
 * that only one of them answers for removing the name.
 */
#include "platform/staged_file.hpp"

#include <utility>

// What every platform shares: a staged file is moved and discarded alike.
namespace quillmere::platform {

StagedFile::StagedFile(File file, std::string folder, std::string temp_name)
    : file_(std::move(file)), folder_(std::move(folder)), temp_name_(std::move(temp_name)) {}

// A moved-from string need not be empty, so exchange clears the source's name; otherwise its
// destructor would delete the file now held here.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : file_(std::move(other.file_)),
      folder_(std::move(other.folder_)),
      temp_name_(std::exchange(other.temp_name_, {})),
      written_(other.written_),
      writeback_from_(other.writeback_from_),
      synced_(other.synced_) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    // Overwriting temp_name_ first would leave the old temporary file behind in its folder.
    discard();
    file_ = std::move(other.file_);
    folder_ = std::move(other.folder_);
    temp_name_ = std::exchange(other.temp_name_, {});
    written_ = other.written_;
    writeback_from_ = other.writeback_from_;
    synced_ = other.synced_;
  }
  return *this;
}

StagedFile::~StagedFile() {
  discard();
}

}  // namespace quillmere::platform
