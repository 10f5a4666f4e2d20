/*
 * Writes text to standard output or error through C stdio, its bytes unchanged.
 */
#include "platform/console.hpp"

#include <cstdio>

namespace quillmere::platform {

void write_console(ConsoleStream stream, std::string_view text) {
  std::FILE* file = stream == ConsoleStream::out ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), file);
  // A piped stdout is block-buffered, so lines would otherwise show late.
  std::fflush(file);
}

}  // namespace quillmere::platform
