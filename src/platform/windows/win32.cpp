/*
 * Turns UTF-8 paths and names into the UTF-16 that Win32 calls take, and text from those calls
 * back. full_path and long_path both widen the text and let system_full_path make it absolute,
 * unless it is already verbatim; only long_path adds the prefix. Its two-argument form builds on
 * the other, so the name is never resolved.
 */
#include "platform/windows/win32.hpp"

#include <vector>

#include "platform/path_style.hpp"

namespace quillmere::platform::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // This call only measures; with flag 0, malformed bytes become U+FFFD instead of failing the
  // call.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

std::wstring join(std::string_view folder, std::string_view name) {
  std::wstring out = widen(folder);
  // "C:" and "a.txt" give "C:a.txt", relative to the drive's current folder; a separator would
  // point at the drive's root instead.
  const bool bare_drive = folder.size() == 2 && folder[1] == ':';
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\' && !bare_drive) {
    out += static_cast<wchar_t>(path_separator);
  }
  return out + widen(name);
}

namespace {

// Already in a form the system takes verbatim ("\\?\C:\...") or a device
// namespace path ("\\.\..."): the system reads nothing into it.
bool is_verbatim(std::wstring_view path) {
  return path.starts_with(LR"(\\?\)") || path.starts_with(LR"(\\.\)");
}

// GetFullPathNameW's answer; empty when the call fails on the text itself.
std::wstring system_full_path(const std::wstring& wide) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    // On success n leaves out the terminator; when the buffer is too small, n is the size needed
    // with it. A 300-character result gives 301 first, then 300 on the second pass.
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
}

}  // namespace

std::wstring full_path(std::string_view path) {
  const std::wstring wide = widen(path.empty() ? std::string_view(".") : path);
  if (is_verbatim(wide)) return wide;
  std::wstring full = system_full_path(wide);
  return full.empty() ? wide : full;
}

std::wstring long_path(std::string_view path) {
  const std::wstring wide = widen(path.empty() ? std::string_view(".") : path);
  if (is_verbatim(wide)) return wide;
  const std::wstring full = system_full_path(wide);
  if (full.empty()) return wide;  // the call fails on the text itself: let it fail there
  // A device name such as NUL can come back as "\\.\NUL". This test must come before the next,
  // because that text also starts with two backslashes.
  if (is_verbatim(full)) return full;
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);  // \\server\share
  return LR"(\\?\)" + full;
}

std::wstring long_path(std::string_view folder, std::string_view name) {
  std::wstring out = long_path(folder);
  // out is never empty here, since an empty folder was read as ".". A root such as "\\?\C:\"
  // already ends in its separator.
  if (out.back() != L'\\') out += L'\\';
  std::wstring rest = widen(name);
  // Behind the prefix the system no longer takes "/" as a separator.
  for (wchar_t& c : rest) {
    if (c == L'/') c = L'\\';
  }
  return out + rest;
}

std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  // The separator stays with the folder, so the two parts joined give the path again. Both are
  // views into the caller's text.
  if (cut != std::string_view::npos) return {path.substr(0, cut + 1), path.substr(cut + 1)};
  if (path.size() >= 2 && path[1] == ':') return {path.substr(0, 2), path.substr(2)};
  return {std::string_view(), path};
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring final_path(HANDLE handle) {
  // GetFinalPathNameByHandleW would give the drive, but under Wine it fails
  // on paths past 260 characters; the volume's serial number tells volumes
  // apart as well.
  BY_HANDLE_FILE_INFORMATION file{};
  if (!::GetFileInformationByHandle(handle, &file)) return {};
  std::vector<char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                      static_cast<DWORD>(buffer.size()))) {
    return {};
  }
  // FileNameLength counts bytes, and the name carries no terminator.
  return std::to_wstring(file.dwVolumeSerialNumber) + L":" +
         std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

}  // namespace quillmere::platform::win32
