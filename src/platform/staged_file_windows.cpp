// Windows has no unnamed files: a part is staged under a hidden name that no
// person picks, in the target folder itself so that the final move stays on
// one volume. FlushFileBuffers puts the data on stable storage, and one
// MoveFileExW with MOVEFILE_WRITE_THROUGH replaces the destination and returns
// only once the move is on disk; every other path out deletes the staged file.
#include "platform/staged_file.hpp"

#include <limits>

#include "platform/win32.hpp"
#include "platform/windows_names.hpp"

namespace quillmere::platform {
namespace {

// The last component of a destination path; a leading drive ("C:a.txt",
// from a target folder "C:") is no part of the name.
std::string_view name_of(std::string_view dest_path) {
  const std::size_t cut = dest_path.find_last_of("/\\");
  if (cut != std::string_view::npos) return dest_path.substr(cut + 1);
  if (dest_path.size() >= 2 && dest_path[1] == ':') return dest_path.substr(2);
  return dest_path;
}

// Another upload of the same name, or a program reading the old file, can hold
// the destination for a moment, and Windows then refuses the replace with an
// access or sharing error. The move is tried again for a short while; a folder
// of that name, which refuses it for good, fails at once.
constexpr int move_attempts = 40;
constexpr DWORD move_retry_ms = 5;

bool replace(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 1;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    const bool transient = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!transient || folder || attempt == move_attempts) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(move_retry_ms);
  }
}

}  // namespace

StagedFile StagedFile::create(const std::string& folder, std::error_code& ec) {
  const std::string name = make_staging_name();
  const std::wstring path = win32::join(folder, name);
  HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return StagedFile(File(), folder, "");
  }
  ec.clear();
  return StagedFile(File(handle), folder, win32::narrow(path));
}

std::error_code StagedFile::write(std::string_view data) {
  while (!data.empty()) {
    const DWORD step = static_cast<DWORD>(
        std::min<std::size_t>(data.size(), std::numeric_limits<DWORD>::max() / 2));
    DWORD n = 0;
    if (!::WriteFile(file_.fd(), data.data(), step, &n, nullptr)) return last_error();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    data.remove_prefix(n);
    written_ += n;
  }
  return {};
}

std::error_code StagedFile::park() {
  // The staged file has its hidden name from the start; only the handle goes.
  return file_.close();
}

std::error_code StagedFile::sync() {
  if (file_.is_open()) {
    if (!::FlushFileBuffers(file_.fd())) return last_error();
  } else {
    // A parked file is flushed through a handle of its own, held briefly.
    HANDLE handle = ::CreateFileW(win32::widen(temp_name_).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    File parked(handle);
    if (!::FlushFileBuffers(parked.fd())) return last_error();
  }
  synced_ = true;
  return {};
}

std::error_code StagedFile::publish(const std::string& dest_path) {
  // A name Windows refuses or reads as a device is never opened or moved onto.
  if (std::error_code ec = file_name_error(name_of(dest_path))) return ec;
  // Windows cannot sync a whole volume without privileges (sync_file_system),
  // so data not yet synced is flushed here, before it gets its name.
  if (!synced_) {
    if (std::error_code ec = sync()) return ec;
  }
  // The stored file must not stay hidden.
  if (std::error_code ec = unhide()) return ec;
  const std::wstring from = win32::widen(temp_name_);
  const std::wstring to = win32::widen(dest_path);
  if (!replace(from, to)) return last_error();
  temp_name_.clear();
  return {};
}

std::error_code StagedFile::unhide() {
  if (!file_.is_open()) {  // parked
    return ::SetFileAttributesW(win32::widen(temp_name_).c_str(), FILE_ATTRIBUTE_NORMAL)
               ? std::error_code{}
               : last_error();
  }
  FILE_BASIC_INFO basic{};  // zero times leave those unchanged
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(file_.fd(), FileBasicInfo, &basic, sizeof basic)) {
    return last_error();
  }
  return file_.close();
}

void StagedFile::discard() {
  file_ = File();
  if (!temp_name_.empty()) ::DeleteFileW(win32::widen(temp_name_).c_str());
  temp_name_.clear();
}

std::error_code sync_file_system(const std::string&) {
  // Flushing a volume takes administrator rights; publish flushes each file
  // that was not synced on its own instead.
  return {};
}

std::error_code sync_folder(const std::string&) {
  // MOVEFILE_WRITE_THROUGH has already put every new name on disk.
  return {};
}

}  // namespace quillmere::platform
