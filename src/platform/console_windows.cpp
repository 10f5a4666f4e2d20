#include "platform/console.hpp"

#include <cstdio>
#include <mutex>

#include "platform/system_text.hpp"
#include "platform/win32.hpp"

namespace quillmere::platform {

void write_console(ConsoleStream stream, std::string_view text) {
  std::FILE* file = stream == ConsoleStream::out ? stdout : stderr;
  HANDLE handle =
      ::GetStdHandle(stream == ConsoleStream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  // Lines of concurrent requests stay whole: one lock around each write.
  static std::mutex console_mutex;
  std::lock_guard lock(console_mutex);
  std::fflush(file);
  if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
    std::wstring wide;
    for (wchar_t c : win32::widen(text)) {
      if (c == L'\n') wide += L'\r';
      wide += c;
    }
    DWORD written = 0;
    ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // The C runtime's text mode turns each "\n" into CR LF.
  const std::string bytes = encode_system_text(text);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fflush(file);
}

}  // namespace quillmere::platform
