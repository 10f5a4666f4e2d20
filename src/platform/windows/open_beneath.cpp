// Windows has no openat2: the file is opened by its path, and then its final
// path (links and junctions resolved by the system) must lie inside the
// folder's final path. Names that Windows reads as something other than a
// file of the folder (devices, streams, drives, trailing dots) are refused
// before anything is opened.
#include "platform/open_beneath.hpp"

#include "platform/windows/win32.hpp"
#include "platform/windows/windows_names.hpp"

namespace quillmere::platform {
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

}  // namespace quillmere::platform
