/*
 * Passes text through byte for byte in both directions, and formats system errors and local times.
 */
#include "platform/system_text.hpp"

namespace quillmere::platform {

DecodedText decode_system_text(std::string_view bytes) {
  return {std::string(bytes), std::nullopt, {}};
}

std::string encode_system_text(std::string_view text) {
  return std::string(text);
}

// Value 2 with path a.txt gives "[Errno 2] No such file or directory: 'a.txt'".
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

std::tm local_time(std::time_t t) {
  // Filled in place, avoiding the static buffer that localtime shares between threads.
  std::tm local{};
  ::localtime_r(&t, &local);
  return local;
}

}  // namespace quillmere::platform
