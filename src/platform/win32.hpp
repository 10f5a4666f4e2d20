// What the Windows forms of the platform services share: UTF-8 inside, UTF-16
// at every Win32 call. Included by the *_windows.cpp files only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>

namespace quillmere::platform::win32 {

/// UTF-8 text as UTF-16 for a Win32 call.
std::wstring widen(std::string_view utf8);

/// UTF-16 text from a Win32 call as UTF-8.
std::string narrow(std::wstring_view utf16);

/// `name` inside `folder`, joined with "\" the way stored names are: none is
/// added after an empty folder, one ending in a separator, or a bare "C:".
std::wstring join(std::string_view folder, std::string_view name);

/// A Win32 error number as an error code of the system category.
inline std::error_code error(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}

/// The final path of an open file or folder ("\\?\C:\..."), or empty.
std::wstring final_path(HANDLE handle);

}  // namespace quillmere::platform::win32
