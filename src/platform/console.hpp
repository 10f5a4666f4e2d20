// The console's own lines: the listening line, one line per request, start-up
// failures. They are UTF-8 inside; a Windows console shows them through
// WriteConsoleW, so no character turns into another on the way.
#pragma once

#include <string_view>

namespace quillmere::platform {

enum class ConsoleStream { out, err };

/// Writes `text` (whole lines, UTF-8, each ended by "\n") to standard output
/// or standard error in one call and flushes it. On Windows a console gets it
/// as UTF-16; a pipe or file gets it in the ANSI code page with escapes, as
/// the event log is written, with CR LF line ends.
void write_console(ConsoleStream stream, std::string_view text);

}  // namespace quillmere::platform
