// What the Windows forms of the platform services share: UTF-8 inside, UTF-16
// at every Win32 call. Included by the sources in platform/windows/ only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quillmere::platform::win32 {

/// UTF-8 text as UTF-16 for a Win32 call.
std::wstring widen(std::string_view utf8);

/// UTF-16 text from a Win32 call as UTF-8.
std::string narrow(std::wstring_view utf16);

/// `name` inside `folder`, joined with "\" the way stored names are: none is
/// added after an empty folder, one ending in a separator, or a bare "C:".
std::wstring join(std::string_view folder, std::string_view name);

/// `path` (UTF-8, as configured) made absolute by the system's own rules
/// (GetFullPathNameW): against the working folder or a drive's current
/// folder, "." and ".." taken out; a "\\?\" or "\\.\" path as it is, and
/// as given when the system cannot make it absolute.
std::wstring full_path(std::string_view path);

/// The one form in which every path reaches the file system: absolute, with
/// the "\\?\" prefix that lifts the 260-character limit and stops the system
/// from reading anything into the text. `path` (UTF-8, as configured: relative
/// to the working folder, drive-relative as in "C:name", or a bare "C:") is
/// made absolute by the system's own rules first.
std::wstring long_path(std::string_view path);

/// `name` (one component, or several separated by "\" or "/") inside `folder`
/// in that form. Only the folder is made absolute; the name is taken as it
/// is, so no trailing dot or space is dropped from it.
std::wstring long_path(std::string_view folder, std::string_view name);

/// The folder part and the last component of a path: split at the last "\"
/// or "/", or after a leading drive ("C:a.txt").
std::pair<std::string_view, std::string_view> split_last(std::string_view path);

/// True when two names are one name to Windows: compared ordinally, letter
/// case ignored, as NTFS compares names.
bool same_name(std::wstring_view a, std::wstring_view b);

/// A Win32 error number as an error code of the system category.
inline std::error_code error(DWORD code) {
  return {static_cast<int>(code), std::system_category()};
}

/// Where an open file or folder is, links and junctions resolved, as its
/// volume's serial number, ":" and its path from the volume's root
/// ("2787614245:\Temp\up\a.txt"); empty when the system cannot tell.
std::wstring final_path(HANDLE handle);

}  // namespace quillmere::platform::win32
