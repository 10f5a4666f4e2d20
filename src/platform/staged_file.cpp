#include "platform/staged_file.hpp"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <random>
#include <string_view>
#include <utility>

#include "platform/staging_name.hpp"

namespace quillmere::platform {
namespace {

// Names a staged file passes through: hidden, and unlike any a person picks.
constexpr std::string_view staging_prefix = ".quillmere-";
constexpr std::string_view staging_suffix = ".part";

long process_id() {
#ifdef _WIN32
  return ::_getpid();
#else
  return ::getpid();
#endif
}

}  // namespace

std::string new_staging_name() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  return std::string(staging_prefix) + std::to_string(process_id()) + "-" +
         std::to_string(counter++) + "-" + std::to_string(random() % 1000000000) +
         std::string(staging_suffix);
}

StagedFile::StagedFile(File file, std::string folder, std::string temp_name)
    : file_(std::move(file)), folder_(std::move(folder)), temp_name_(std::move(temp_name)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : file_(std::move(other.file_)),
      folder_(std::move(other.folder_)),
      temp_name_(std::exchange(other.temp_name_, {})),
      written_(other.written_),
      writeback_from_(other.writeback_from_),
      synced_(other.synced_) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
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

bool is_staging_name(std::string_view name) {
  return name.starts_with(staging_prefix) && name.ends_with(staging_suffix);
}

}  // namespace quillmere::platform
