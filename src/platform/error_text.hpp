// How a system error reads on the upload report and in the event log.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace quillmere::platform {

/// "[Errno 21] Is a directory: 'uploads/sub'": the error number, the
/// system's message and the path concerned. The form is that of Python's
/// OSError text, on purpose: failure lines read as the ones people already
/// search for and compare against.
std::string describe_error(std::error_code ec, std::string_view path);

/// The system's text for error number `code` of the system's own kind (errno
/// on Linux, a Win32 or Winsock number on Windows), e.g. "Address already in
/// use". Where Windows has no text for a Winsock error (Wine has none), the
/// text says what it is and gives the error's name: "Address already in use
/// (WSAEADDRINUSE)".
std::string system_error_text(int code);

}  // namespace quillmere::platform
