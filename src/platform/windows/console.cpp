#include "platform/console.hpp"

#include <cstdio>
#include <mutex>
#include <string_view>

#include "platform/file.hpp"
#include "platform/system_text.hpp"
#include "platform/windows/win32.hpp"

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

// A Windows console or pipe cannot be polled for room; the access log's own
// thread calls this, and a write that never returns leaves that thread behind
// at a stop rather than the server. It writes with WriteFile, not through the
// C runtime, so that a thread stuck here holds no lock the process's exit needs.
std::size_t write_console_some(ConsoleStream stream, std::string_view bytes, bool encoded,
                               std::chrono::milliseconds, std::error_code& ec) {
  ec.clear();
  std::string_view piece = bytes.substr(0, console_write_bytes);
  if (piece.size() < bytes.size()) {
    const std::size_t end = piece.rfind('\n');
    if (end != std::string_view::npos) piece = piece.substr(0, end + 1);
  }
  HANDLE handle =
      ::GetStdHandle(stream == ConsoleStream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    ec = std::make_error_code(std::errc::bad_file_descriptor);
    return 0;
  }
  if (encoded) {
    // Event records, as the event log writes them to a file or console.
    ec = write_all(handle, piece);
    return ec ? 0 : piece.size();
  }
  DWORD mode = 0;
  DWORD written = 0;
  bool ok;
  if (::GetConsoleMode(handle, &mode)) {
    std::wstring wide;
    for (wchar_t c : win32::widen(piece)) {
      if (c == L'\n') wide += L'\r';
      wide += c;
    }
    ok = ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    std::string out;
    for (char c : encode_system_text(piece)) {
      if (c == '\n') out += '\r';
      out += c;
    }
    ok = ::WriteFile(handle, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  }
  if (!ok) {
    ec = std::error_code(static_cast<int>(::GetLastError()), std::system_category());
    return 0;
  }
  return piece.size();
}

std::size_t write_console_some(std::string_view bytes, std::chrono::milliseconds wait,
                               std::error_code& ec) {
  return write_console_some(ConsoleStream::out, bytes, false, wait, ec);
}

// A process started without standard handles (or with a C runtime stream not
// tied to one) writes its console lines nowhere rather than failing: both get
// the null device. Handles do not take one another's numbers as descriptors
// do, so the event log could never receive them, but the C runtime streams
// would otherwise stay unusable.
void fill_closed_standard_streams() {
  struct Standard {
    DWORD id;
    std::FILE* stream;
    const char* mode;
  };
  const Standard standards[] = {{STD_INPUT_HANDLE, stdin, "r"},
                                {STD_OUTPUT_HANDLE, stdout, "w"},
                                {STD_ERROR_HANDLE, stderr, "w"}};
  for (const Standard& standard : standards) {
    HANDLE handle = ::GetStdHandle(standard.id);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      HANDLE null =
          ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
      if (null != INVALID_HANDLE_VALUE) ::SetStdHandle(standard.id, null);
    }
    if (_fileno(standard.stream) < 0) {
      std::FILE* reopened = std::freopen("NUL", standard.mode, standard.stream);
      (void)reopened;
    }
  }
}

// Windows raises no signal for a closed pipe: the write fails.
void ignore_broken_pipes() {}

bool console_of_its_own() {
  DWORD mode = 0;
  if (!::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) ||
      !::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode)) {
    return false;
  }
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;
}

void wait_for_enter() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  // Line input: the console hands over what was typed once Enter is pressed.
  ::SetConsoleMode(in, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
  wchar_t typed[256];
  DWORD count = 0;
  while (::ReadConsoleW(in, typed, 256, &count, nullptr) && count > 0) {
    const std::wstring_view line(typed, count);
    if (line.find_first_of(L"\r\n") != std::wstring_view::npos) return;
  }
}

}  // namespace quillmere::platform
