// Windows has no unnamed files: a part is staged under a hidden name that no
// person picks, in the target folder itself so that the final rename stays on
// one volume. FlushFileBuffers puts the data on stable storage, and the file
// is renamed onto its name through the handle that holds it, so that the name
// it ends up with can be read back from that handle; every other path out
// deletes the staged file.
//
// A name reaches a file by more than its own spelling on Windows: by letter
// case, by its 8.3 short name ("LONGFI~1.TXT" for "longfilename.txt"), and
// under Wine by a shortened form of a name too long for the Unix side. A part
// is stored under exactly the name it asked for, or not at all: an entry the
// name leads to must carry that name itself before it is replaced, and the
// entry the rename made must carry it afterwards.
#include "platform/staged_file.hpp"

#include <atomic>
#include <limits>
#include <vector>

#include "platform/windows/win32.hpp"
#include "platform/windows/windows_names.hpp"

namespace quillmere::platform {
namespace {

// What the staged file's handle may do: write the content, clear the hidden
// attribute, be renamed, and tell its name.
constexpr DWORD staged_access =
    GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE | SYNCHRONIZE;

std::wstring last_component(std::wstring_view path) {
  const std::size_t cut = path.find_last_of(L'\\');
  return std::wstring(cut == std::wstring_view::npos ? path : path.substr(cut + 1));
}

// The name the file open as `handle` has in its folder.
std::wstring name_of_handle(HANDLE handle, std::error_code& ec) {
  std::vector<char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                      static_cast<DWORD>(buffer.size()))) {
    ec = last_error();
    return {};
  }
  ec.clear();
  return last_component(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
}

// The own name of the entry that `path` leads to, by whatever spelling; empty
// when nothing answers to it.
std::wstring entry_name(const std::wstring& path, std::error_code& ec) {
  // Asking for attributes only never meets a sharing conflict; the entry
  // itself is looked at, not what a link leads to.
  HANDLE handle = ::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      ec.clear();
    } else {
      ec = win32::error(error);
    }
    return {};
  }
  File entry(handle);
  return name_of_handle(entry.fd(), ec);
}

bool is_folder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The information class of the POSIX rename (Windows 10 1709 and later); the
// headers name it only for a newer target than this build's.
constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Renames the file open as `handle` to the long path `to`, with `flags` of
// FileRenameInfoEx, or as the plain rename when `flags` holds no POSIX
// semantics (FileRenameInfo: what MoveFileExW does within one volume).
bool rename_handle(HANDLE handle, const std::wstring& to, DWORD flags) {
  const std::size_t name_bytes = to.size() * sizeof(wchar_t);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  const bool posix = flags & FILE_RENAME_FLAG_POSIX_SEMANTICS;
  if (posix) {
    info->Flags = flags;
  } else {
    info->ReplaceIfExists = (flags & FILE_RENAME_FLAG_REPLACE_IF_EXISTS) ? TRUE : FALSE;
  }
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::copy(to.begin(), to.end(), info->FileName);
  return ::SetFileInformationByHandle(handle, posix ? file_rename_info_ex : FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size()));
}

// Whether the system takes the POSIX form of a rename; cleared by the first
// refusal (Windows before 10 1709, file systems other than NTFS, Wine 8).
std::atomic<bool> posix_rename_works{true};

bool refuses_posix_rename(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

// The plain rename refuses to replace a file that is open (being sent, or
// just published by another upload of the same name) with an access or
// sharing error. It is tried again for a short while; a folder of that name,
// which refuses it for good, fails at once.
constexpr int move_attempts = 40;
constexpr DWORD move_retry_ms = 5;

bool replace_by_move(HANDLE handle, const std::wstring& to) {
  for (int attempt = 1;; ++attempt) {
    if (rename_handle(handle, to, FILE_RENAME_FLAG_REPLACE_IF_EXISTS)) return true;
    const DWORD error = ::GetLastError();
    const bool transient = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!transient || is_folder(to) || attempt == move_attempts) {
      ::SetLastError(error);
      return false;
    }
    ::Sleep(move_retry_ms);
  }
}

// Replaces the entry `to` with the file open as `handle`: with POSIX
// semantics where the system has them, so that a reader of the old file keeps
// its bytes and does not hold the name up; otherwise by the retried rename.
bool replace(HANDLE handle, const std::wstring& to) {
  if (posix_rename_works.load(std::memory_order_relaxed)) {
    if (rename_handle(handle, to,
                      FILE_RENAME_FLAG_POSIX_SEMANTICS | FILE_RENAME_FLAG_REPLACE_IF_EXISTS)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    if (!refuses_posix_rename(error)) {
      ::SetLastError(error);
      return false;
    }
    posix_rename_works.store(false, std::memory_order_relaxed);
  }
  return replace_by_move(handle, to);
}

// Another upload may give the name to a new file between the look and the
// rename; the look is then taken again, a few times at most.
constexpr int claim_attempts = 4;

}  // namespace

namespace detail {

bool posix_rename_in_use() {
  return posix_rename_works.load(std::memory_order_relaxed);
}

}  // namespace detail

StagedFile StagedFile::create(const std::string& folder, const std::string& staging_name,
                              std::error_code& ec) {
  const std::wstring path = win32::long_path(folder, staging_name);
  HANDLE handle = ::CreateFileW(path.c_str(), staged_access, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return StagedFile(File(), folder, win32::narrow(path), false);
  }
  ec.clear();
  return StagedFile(File(handle), folder, win32::narrow(path), true);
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

StagedFile StagedFile::parked(const std::string& folder, const std::string& staging_name) {
  return StagedFile(File(), folder, win32::narrow(win32::long_path(folder, staging_name)), true);
}

std::error_code StagedFile::park() {
  // The staged file has its hidden name from the start; only the handle goes.
  if (std::error_code ec = file_.close()) return ec;
  named_ = false;  // held by its staging name from now on
  return {};
}

std::error_code StagedFile::reopen() {
  if (file_.is_open()) return {};
  HANDLE handle = ::CreateFileW(win32::widen(staging_path_).c_str(), staged_access, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  file_ = File(handle);
  return {};
}

std::error_code StagedFile::sync() {
  if (file_.is_open()) {
    if (!::FlushFileBuffers(file_.fd())) return last_error();
  } else {
    // A parked file is flushed through a handle of its own, held briefly.
    if (std::error_code ec = reopen()) return ec;
    const bool flushed = ::FlushFileBuffers(file_.fd());
    std::error_code ec = flushed ? std::error_code{} : last_error();
    file_.close();
    if (ec) return ec;
  }
  synced_ = true;
  return {};
}

std::error_code StagedFile::confirm_synced() {
  // No volume is synced whole here (sync_file_system): the file is flushed.
  return sync();
}

std::error_code StagedFile::publish(const std::string& dest_path, NameRule is_staging_name) {
  name_in_folder_.clear();
  name_not_durable_.clear();
  const auto [folder, name] = win32::split_last(dest_path);
  // A name Windows refuses or reads as a device is never opened or moved onto.
  if (std::error_code ec = file_name_error(name)) return ec;
  // Windows cannot sync a whole volume without privileges (sync_file_system),
  // so data not yet synced is flushed here, before it gets its name.
  if (!synced_) {
    if (std::error_code ec = sync()) return ec;
  }
  if (std::error_code ec = reopen()) return ec;
  if (std::error_code ec = unhide()) return ec;

  const std::wstring wanted = win32::widen(name);
  const std::wstring to = win32::long_path(folder, name);
  for (int attempt = 1;; ++attempt) {
    std::error_code ec;
    const std::wstring existing = entry_name(to, ec);
    if (ec) return ec;
    if (!existing.empty() &&
        (!win32::same_name(existing, wanted) || is_staging_name(win32::narrow(existing)))) {
      // The name is another spelling of some other entry's name: that entry
      // (or a file being received) is left as it is.
      name_in_folder_ = win32::narrow(existing);
      return is_staging_name(name_in_folder_) ? NameError::being_received
                                              : NameError::another_entry;
    }
    const bool created = existing.empty();
    if (created ? rename_handle(file_.fd(), to, 0) : replace(file_.fd(), to)) break;
    const DWORD error = ::GetLastError();
    // Given to a new file since the look: look again.
    const bool taken = created && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS);
    if (!taken || attempt == claim_attempts) return win32::error(error);
  }

  // The entry the rename made must carry the name asked for (Wine shortens
  // names too long for its Unix side); its letter case may be that of the
  // file it replaced.
  std::error_code ec;
  const std::wstring stored = name_of_handle(file_.fd(), ec);
  if (ec) return ec;
  if (!win32::same_name(stored, wanted)) {
    name_in_folder_ = win32::narrow(stored);
    // Back under its staging name; discarding deletes it through its handle
    // whatever name it holds.
    rename_handle(file_.fd(), win32::widen(staging_path_), 0);
    return NameError::name_not_kept;
  }
  if (stored != wanted) name_in_folder_ = win32::narrow(stored);
  // The file holds its name now, in place of any old one: nothing that
  // follows fails it, and it is never discarded.
  named_ = false;
  // On NTFS flushing the file also commits the journal that holds its new
  // name: the folder sync of other systems, whose failure is said as one.
  if (!::FlushFileBuffers(file_.fd())) name_not_durable_ = last_error();
  file_.close();  // flushed: closing the handle has nothing of the file's to report
  return {};
}

std::error_code StagedFile::unhide() {
  FILE_BASIC_INFO basic{};  // zero times leave those unchanged
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(file_.fd(), FileBasicInfo, &basic, sizeof basic)) {
    return last_error();
  }
  return {};
}

void StagedFile::discard() {
  if (named_ && file_.is_open()) {
    // Deleted through its handle, so that no other file of that name is hit.
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (::SetFileInformationByHandle(file_.fd(), FileDispositionInfo, &dispose, sizeof dispose)) {
      named_ = false;
    }
  }
  file_ = File();
  if (named_) ::DeleteFileW(win32::widen(staging_path_).c_str());
  named_ = false;
}

}  // namespace quillmere::platform
