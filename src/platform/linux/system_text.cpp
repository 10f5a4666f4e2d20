#include "platform/system_text.hpp"

namespace quillmere::platform {

DecodedText decode_system_text(std::string_view bytes) {
  return {std::string(bytes), std::nullopt, {}};
}

std::string encode_system_text(std::string_view text) {
  return std::string(text);
}

}  // namespace quillmere::platform
