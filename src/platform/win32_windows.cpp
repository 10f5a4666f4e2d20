/*
 * Converts text between UTF-8 and UTF-16 and asks Windows for the final path of an open handle;
 * both conversions measure first, then fill a string of exactly that length.
 */
#include "platform/win32.hpp"

#include "platform/path_style.hpp"

namespace quillmere::platform::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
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
  // To Windows "C:a" is relative to the current folder of drive C, while "C:\a" starts at its
  // root, so a separator here would change the meaning.
  const bool bare_drive = folder.size() == 2 && folder[1] == ':';
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\' && !bare_drive) {
    out += static_cast<wchar_t>(path_separator);
  }
  return out + widen(name);
}

std::wstring final_path(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    // When the buffer is too small, n is the size needed including the terminator; on success it
    // leaves the terminator out. That is why n < path.size() tells the two apart.
    path.resize(n + 1);
  }
}

}  // namespace quillmere::platform::win32
