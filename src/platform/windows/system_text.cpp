// config.ini and the event log use the ANSI code page (GetACP). Reading
// refuses what the code page does not define; writing never falls back to a
// look-alike ("best fit") character, so a name in the log is either exact or
// visibly escaped.
#include "platform/system_text.hpp"

#include "platform/windows/win32.hpp"
#include "text/lines.hpp"
#include "text/utf8.hpp"

namespace quillmere::platform {
namespace {

// A single-byte ANSI code page maps every byte it defines in 0x80-0x9F to a
// printable character; Windows hands the bytes it leaves undefined through as
// the C1 control of the same number, which therefore means "undefined".
bool is_single_byte(UINT code_page) {
  CPINFO info{};
  return ::GetCPInfo(code_page, &info) && info.MaxCharSize == 1;
}

bool is_c1_control(wchar_t c) {
  return c >= 0x80 && c <= 0x9F;
}

// UTF-16 of `bytes` in `code_page`; false when some byte is not defined there.
bool decode_part(UINT code_page, bool single_byte, std::string_view bytes, std::wstring& out) {
  out.clear();
  if (bytes.empty()) return true;
  const int size = static_cast<int>(bytes.size());
  const int length =
      ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (length == 0) return false;
  out.resize(static_cast<std::size_t>(length));
  ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, out.data(), length);
  if (single_byte && code_page != CP_UTF8) {
    for (wchar_t c : out) {
      if (is_c1_control(c)) return false;
    }
  }
  return true;
}

// The start of the first line that does not decode. CR and LF are never part
// of a multi-byte character in an ANSI code page.
std::size_t first_bad_line(UINT code_page, bool single_byte, std::string_view bytes) {
  std::wstring ignored;
  for (const text::Line& line : text::split_lines(bytes)) {
    if (!decode_part(code_page, single_byte, line.text, ignored)) return line.start;
  }
  return 0;
}

// The bytes of one character in `code_page`, or empty when it has none.
std::string encode_character(UINT code_page, bool single_byte, char32_t value) {
  if (single_byte && value >= 0x80 && value <= 0x9F) return {};
  wchar_t units[2];
  int count = 1;
  if (value >= 0x10000) {
    units[0] = static_cast<wchar_t>(0xD800 + ((value - 0x10000) >> 10));
    units[1] = static_cast<wchar_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = static_cast<wchar_t>(value);
  }
  char bytes[8];
  BOOL used_default = FALSE;
  const int n = ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, units, count, bytes,
                                      sizeof bytes, nullptr, &used_default);
  if (n <= 0 || used_default) return {};
  return std::string(bytes, static_cast<std::size_t>(n));
}

}  // namespace

DecodedText decode_system_text(std::string_view bytes) {
  const UINT code_page = ::GetACP();
  const bool single_byte = is_single_byte(code_page);
  std::wstring wide;
  if (decode_part(code_page, single_byte, bytes, wide)) return {win32::narrow(wide), {}, {}};
  return {{},
          first_bad_line(code_page, single_byte, bytes),
          "text is not valid in code page " + std::to_string(code_page)};
}

std::string encode_system_text(std::string_view text) {
  const UINT code_page = ::GetACP();
  if (code_page == CP_UTF8) return std::string(text);
  const bool single_byte = is_single_byte(code_page);
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const text::CodePoint point = text::decode_code_point(text);
    if (point.length == 0) {
      out += escaped_code_point(static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
      continue;
    }
    if (point.value < 0x80) {
      out += static_cast<char>(point.value);
    } else if (std::string bytes = encode_character(code_page, single_byte, point.value);
               !bytes.empty()) {
      out += bytes;
    } else {
      out += escaped_code_point(point.value);
    }
    text.remove_prefix(point.length);
  }
  return out;
}

namespace {

struct WinsockError {
  int code;
  const char* name;
  const char* text;  ///< worded as the C library words the errno it stands for
};

// The Winsock errors a listener and its connections meet. Windows describes
// them itself; Wine does not, and a bare number tells nobody what to do.
constexpr WinsockError winsock_errors[] = {
    {10004, "WSAEINTR", "Interrupted system call"},
    {10013, "WSAEACCES", "Permission denied"},
    {10014, "WSAEFAULT", "Bad address"},
    {10022, "WSAEINVAL", "Invalid argument"},
    {10024, "WSAEMFILE", "Too many open files"},
    {10035, "WSAEWOULDBLOCK", "Resource temporarily unavailable"},
    {10038, "WSAENOTSOCK", "Socket operation on non-socket"},
    {10047, "WSAEAFNOSUPPORT", "Address family not supported by protocol"},
    {10048, "WSAEADDRINUSE", "Address already in use"},
    {10049, "WSAEADDRNOTAVAIL", "Cannot assign requested address"},
    {10050, "WSAENETDOWN", "Network is down"},
    {10053, "WSAECONNABORTED", "Software caused connection abort"},
    {10054, "WSAECONNRESET", "Connection reset by peer"},
    {10055, "WSAENOBUFS", "No buffer space available"},
    {10057, "WSAENOTCONN", "Transport endpoint is not connected"},
    {10060, "WSAETIMEDOUT", "Connection timed out"},
    {10061, "WSAECONNREFUSED", "Connection refused"},
    {10093, "WSANOTINITIALISED", "Winsock is not initialised"},
};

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
  if (!text.empty()) return win32::narrow(text);
  for (const WinsockError& known : winsock_errors) {
    if (static_cast<DWORD>(known.code) == code) {
      return std::string(known.text) + " (" + known.name + ")";
    }
  }
  return "Unknown error " + std::to_string(code);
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

std::string system_error_text(int code) {
  return system_message(static_cast<DWORD>(code));
}

std::tm local_time(std::time_t t) {
  std::tm local{};
  ::localtime_s(&local, &t);  // the C runtime's thread-safe form
  return local;
}

}  // namespace quillmere::platform
