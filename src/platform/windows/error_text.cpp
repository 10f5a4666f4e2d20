#include "platform/error_text.hpp"

#include "platform/windows/win32.hpp"

namespace quillmere::platform {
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

}  // namespace quillmere::platform
