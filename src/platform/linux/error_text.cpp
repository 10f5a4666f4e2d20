/*
 * Turns error codes into text, such as "[Errno 2] No such file or directory: 'a.txt'" for a
 * missing file.
 */
#include "platform/error_text.hpp"

namespace quillmere::platform {

std::string describe_error(std::error_code ec, std::string_view path) {
  std::string text = "[Errno " + std::to_string(ec.value()) + "] " + ec.message();
  text += ": '";
  text += path;
  text += "'";
  return text;
}

std::string system_error_text(int code) {
  return std::system_category().message(code);
}

}  // namespace quillmere::platform
