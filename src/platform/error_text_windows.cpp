#include "platform/error_text.hpp"

#include "platform/win32.hpp"

namespace quillmere::platform {
namespace {

// The system's own description of a Win32 error, in the system's language,
// without the line end and the closing full stop FormatMessageW adds.
std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer, n);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "Unknown error " + std::to_string(code);
  return win32::narrow(text);
}

}  // namespace

std::string describe_error(std::error_code ec, std::string_view path) {
  // Win32 errors carry the system category; errno values (from the C
  // library or std::errc) the generic one.
  std::string text = ec.category() == std::system_category()
                         ? "[WinError " + std::to_string(ec.value()) + "] " +
                               system_message(static_cast<DWORD>(ec.value()))
                         : "[Errno " + std::to_string(ec.value()) + "] " + ec.message();
  text += ": '";
  text += path;
  text += "'";
  return text;
}

}  // namespace quillmere::platform
