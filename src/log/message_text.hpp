// How a message stands in an event log record. Messages carry text that
// clients chose (file names), and the log is read line by line, by people at
// a terminal and by programs. So a character that would end a line for some
// reader, or that a terminal acts on, is written as the backslash escape the
// log uses for any character it cannot show: "\x" and two lower-case hex
// digits below U+0100, "\u" and four below U+10000. Bytes that are no UTF-8
// are written as "\x" and their value, so every record is valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::logger {

/// Appends `message` to `line`, escaping C0 controls (line breaks included),
/// DEL, C1 controls, U+2028, U+2029 and bytes outside well-formed UTF-8.
void append_message_text(std::string& line, std::string_view message);

}  // namespace quillmere::logger
