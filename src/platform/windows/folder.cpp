// Folders through Win32 alone, every path in its long form: the C++ library's
// listing and folder creation take the 260-character limit and drive-relative
// paths ("C:name") their own way, and have listed the wrong folder for a long
// one.
#include "platform/folder.hpp"

#include "platform/file.hpp"
#include "platform/windows/win32.hpp"
#include "platform/windows/windows_names.hpp"

namespace quillmere::platform {
namespace {

bool is_folder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Where the folders that can be created begin in a long path: after
// "\\?\C:\" (or a volume name), or after "\\?\UNC\server\share\".
std::size_t first_creatable(const std::wstring& path) {
  std::size_t at = 4;  // past "\\?\"
  int fixed = path.compare(at, 4, LR"(UNC\)") == 0 ? 3 : 1;
  for (; fixed > 0 && at != std::wstring::npos; --fixed) {
    at = path.find(L'\\', at);
    if (at != std::wstring::npos) ++at;
  }
  return at == std::wstring::npos ? path.size() : at;
}

bool is_missing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_CANT_RESOLVE_FILENAME || code == ERROR_CANT_ACCESS_FILE;
}

// Looks at what a link or junction leads to, through a handle of its own:
// opening follows it, like stat.
EntryInfo look_at(const std::string& folder, std::string_view name, std::error_code& ec) {
  const std::wstring wide = win32::long_path(folder, name);
  HANDLE handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD first = ::GetLastError();
    // Only a link that leads nowhere is listed as "not a file"; anything else,
    // including an entry deleted since the listing, is an error.
    if (is_missing(first) && ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return {};
    }
    ec = win32::error(first);
    return {};
  }
  File file(handle);
  OpenFileInfo info = open_file_info(file.fd(), ec);
  return {info.regular_file, info.size};
}

// Calls `visit` with each entry's listing and its UTF-8 name.
std::error_code for_each_found(
    const std::string& folder,
    const std::function<void(const WIN32_FIND_DATAW&, std::string_view)>& visit) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW(win32::long_path(folder, "*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder holding nothing, not even "." (a drive's root), is no error.
    if (error != ERROR_FILE_NOT_FOUND || !is_folder(win32::long_path(folder))) {
      return win32::error(error);
    }
    return {};
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    visit(data, win32::narrow(name));
  } while (::FindNextFileW(find, &data));
  const DWORD error = ::GetLastError();
  ::FindClose(find);
  return error == ERROR_NO_MORE_FILES ? std::error_code{} : win32::error(error);
}

bool is_link(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool is_plain_file(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

std::error_code list_folder(const std::string& folder,
                            const std::function<void(const FolderEntry&)>& visit) {
  return for_each_found(folder, [&](const WIN32_FIND_DATAW& data, std::string_view name) {
    visit({name, is_plain_file(data)});
  });
}

// The listing itself gives each entry's kind and size, so an entry is opened
// only when it is a link or junction, to learn what it leads to. Opening each
// one would fail the whole inventory on a name Windows cannot open (made by
// another system: "q?.txt", a control character), which the listing shows
// all the same. A file another program still writes may show the size its
// folder entry was last given.
std::error_code list_folder_sized(const std::string& folder,
                                  const std::function<bool(std::string_view)>& wanted,
                                  const std::function<void(const SizedEntry&)>& visit) {
  return for_each_found(folder, [&](const WIN32_FIND_DATAW& data, std::string_view name) {
    if (!wanted(name)) return;
    SizedEntry sized{name, {}, {}};
    if (is_link(data) && !is_refused_by_windows(name)) {
      sized.info = look_at(folder, name, sized.error);
    } else if (is_plain_file(data)) {
      sized.info = {true, (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
    }
    visit(sized);
  });
}

std::string absolute_path(std::string_view path) {
  std::wstring full = win32::full_path(path);
  // "drop\" comes out with its separator; the folder reads better without.
  // A root keeps its own ("C:\"), and a verbatim path is shown as it is used.
  const bool verbatim = full.starts_with(LR"(\\?\)") || full.starts_with(LR"(\\.\)");
  if (!verbatim && full.size() > 3 && full.back() == L'\\' && full[full.size() - 2] != L':') {
    full.pop_back();
  }
  return win32::narrow(full);
}

std::error_code create_folders(const std::string& folder) {
  const std::wstring path = win32::long_path(folder);
  if (is_folder(path)) return {};
  // Each missing folder from the top down; one that exists is passed over.
  for (std::size_t at = first_creatable(path); at <= path.size(); ++at) {
    if (at != path.size() && path[at] != L'\\') continue;
    const std::wstring step = path.substr(0, at);
    if (step.empty() || step.back() == L'\\') continue;
    if (::CreateDirectoryW(step.c_str(), nullptr)) continue;
    const DWORD error = ::GetLastError();
    // A folder that is there already is passed over, also one this user may
    // only pass through (a drive's root, say, answers "access denied").
    if (is_folder(step)) continue;
    return error == ERROR_ALREADY_EXISTS ? std::make_error_code(std::errc::not_a_directory)
                                         : win32::error(error);
  }
  return is_folder(path) ? std::error_code{} : std::make_error_code(std::errc::not_a_directory);
}

std::error_code remove_file(const std::string& folder, const std::string& name) {
  return ::DeleteFileW(win32::long_path(folder, name).c_str()) ? std::error_code{}
                                                               : win32::error(::GetLastError());
}

// Windows has no openat2: the file is opened by its path, and then its final
// path (links and junctions resolved by the system) must lie inside the
// folder's final path. Names that Windows reads as something other than a
// file of the folder (devices, streams, drives, trailing dots) are refused
// before anything is opened.
namespace {

std::error_code not_found() {
  return win32::error(ERROR_FILE_NOT_FOUND);
}

// Every "/"-separated component must be a plain name Windows takes as it is.
bool components_are_plain(std::string_view relative) {
  while (true) {
    const std::size_t cut = relative.find('/');
    if (is_refused_by_windows(relative.substr(0, cut))) return false;
    if (cut == std::string_view::npos) return true;
    relative.remove_prefix(cut + 1);
  }
}

// True when `inner` lies below `outer`; the system's case rules decide.
bool lies_below(const std::wstring& inner, const std::wstring& outer) {
  if (outer.empty() || inner.size() <= outer.size() + 1) return false;
  const bool separated = outer.back() == L'\\' || inner[outer.size()] == L'\\';
  return separated &&
         ::CompareStringOrdinal(inner.c_str(), static_cast<int>(outer.size()), outer.c_str(),
                                static_cast<int>(outer.size()), TRUE) == CSTR_EQUAL;
}

// A hidden file (a staging file) reached by another spelling (its 8.3 short
// name, or other letter case) is still not stored.
bool names_hidden_file(const std::wstring& final_path, NameRule is_hidden) {
  const std::size_t cut = final_path.find_last_of(L'\\');
  return is_hidden(win32::narrow(final_path.substr(cut + 1)));
}

}  // namespace

File open_beneath(const std::string& folder, const std::string& relative, NameRule is_hidden,
                  std::error_code& ec) {
  if (!components_are_plain(relative)) {
    ec = not_found();
    return File();
  }
  File base = open_folder(folder.c_str(), ec);
  if (ec) return File();
  const std::wstring base_path = win32::final_path(base.fd());

  // Shared for deleting too, so that an upload may replace the file while it
  // is being sent: with POSIX rename semantics the reader keeps the old bytes.
  const std::wstring path = win32::long_path(folder, relative);
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ec = last_error();
    return File();
  }
  File file(handle);
  const std::wstring file_path = win32::final_path(file.fd());
  if (!lies_below(file_path, base_path) || names_hidden_file(file_path, is_hidden)) {
    ec = not_found();
    return File();
  }
  ec.clear();
  return file;
}

std::error_code sync_file_system(const std::string&) {
  // Flushing a volume takes administrator rights: each file is flushed on
  // its own instead.
  return std::make_error_code(std::errc::operation_not_supported);
}

std::error_code sync_folder(const std::string&) {
  // Publishing has flushed every new name with its file.
  return {};
}

}  // namespace quillmere::platform
