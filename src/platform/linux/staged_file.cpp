#include "platform/staged_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <utility>

namespace quillmere::platform {
namespace {

// A plain create's mode; the umask narrows it as it would for any new file.
constexpr mode_t new_file_mode = 0666;
// Writeback is started in steps of this size so that the final sync of a large
// upload finds little left to write; small steps keep the disk busy while the
// data still arrives. Each step then waits for the step before it to be
// written and drops those pages from the cache: they are clean and nobody
// reads them back soon. Measured with four 1 GiB uploads at once, the cache
// otherwise filled with gigabytes that the kernel had to reclaim while it
// also served requests, and GET / answers waited several milliseconds; the
// uploads' rate was the same either way, the disk being the limit.
constexpr std::uint64_t writeback_step = 2 * 1024 * 1024;

std::string path_in(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

StagedFile StagedFile::create(const std::string& folder, const std::string& staging_name,
                              std::error_code& ec) {
  std::string path = path_in(folder, staging_name);
  const char* dir = folder.empty() ? "." : folder.c_str();
  int fd = ::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, new_file_mode);
  if (fd >= 0) {
    ec.clear();
    return StagedFile(File(fd), folder, std::move(path), false);
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    ec = last_error();
    return StagedFile(File(), folder, std::move(path), false);
  }
  // The file system cannot hold unnamed files: fall back to the hidden name
  // that every path out removes again.
  fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, new_file_mode);
  ec = fd < 0 ? last_error() : std::error_code{};
  return StagedFile(File(fd), folder, std::move(path), fd >= 0);
}

std::error_code StagedFile::write(std::string_view data) {
  if (std::error_code ec = write_all(file_.fd(), data)) return ec;
  written_ += data.size();
  if (written_ - writeback_from_ >= writeback_step) {
    ::sync_file_range(file_.fd(), static_cast<off64_t>(writeback_from_),
                      static_cast<off64_t>(written_ - writeback_from_), SYNC_FILE_RANGE_WRITE);
    if (writeback_from_ > written_back_) {
      const auto from = static_cast<off64_t>(written_back_);
      const auto length = static_cast<off64_t>(writeback_from_ - written_back_);
      // Waiting takes the file's pending write error, which the final sync
      // would otherwise have reported: it must fail the write instead.
      if (::sync_file_range(file_.fd(), from, length,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
        return last_error();
      }
      ::posix_fadvise(file_.fd(), from, length, POSIX_FADV_DONTNEED);
      written_back_ = writeback_from_;
    }
    writeback_from_ = written_;
  }
  return {};
}

StagedFile StagedFile::parked(const std::string& folder, const std::string& staging_name) {
  return StagedFile(File(), folder, path_in(folder, staging_name), true);
}

std::error_code StagedFile::park() {
  if (!named_) {
    if (std::error_code ec = link_temporary_name()) return ec;
  }
  if (std::error_code ec = file_.close()) return ec;
  named_ = false;  // held by its staging name from now on
  return {};
}

std::error_code StagedFile::sync() {
  if (file_.is_open()) {
    if (::fdatasync(file_.fd()) != 0) return last_error();
  } else {
    // A parked file is synced through a descriptor of its own, held briefly.
    File parked(::open(staging_path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!parked.is_open()) return last_error();
    if (::fdatasync(parked.fd()) != 0) return last_error();
  }
  synced_ = true;
  return {};
}

std::error_code StagedFile::confirm_synced() {
  // The file system's sync has written everything; waiting on the file's
  // writeback then writes nothing and only takes the file's own error.
  File parked;
  int fd = file_.fd();
  if (!file_.is_open()) {
    parked = File(::open(staging_path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!parked.is_open()) return last_error();
    fd = parked.fd();
  }
  constexpr unsigned int wait =
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  if (::sync_file_range(fd, 0, 0, wait) != 0) return last_error();
  synced_ = true;
  return {};
}

std::error_code StagedFile::link_temporary_name() {
  const char* name = staging_path_.c_str();
  std::string proc = "/proc/self/fd/" + std::to_string(file_.fd());
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0 &&
      ::linkat(file_.fd(), "", AT_FDCWD, name, AT_EMPTY_PATH) != 0) {
    return last_error();
  }
  named_ = true;
  return {};
}

std::error_code StagedFile::publish(const std::string& dest_path, NameRule) {
  // An unnamed file can only be linked under a new name, never over an old
  // one, so it gets its hidden name first and the rename does the replacing.
  // A name reaches no entry of another name here, so the rule is not needed.
  if (!named_) {
    if (std::error_code ec = link_temporary_name()) return ec;
  }
  // Closed before the rename: once the file has replaced the old one, no
  // error of its own may fail the part (only the folder sync is left).
  if (std::error_code ec = file_.close()) return ec;
  if (::rename(staging_path_.c_str(), dest_path.c_str()) != 0) return last_error();
  named_ = false;
  return {};
}

void StagedFile::discard() {
  if (named_) ::unlink(staging_path_.c_str());
  named_ = false;
}

}  // namespace quillmere::platform
