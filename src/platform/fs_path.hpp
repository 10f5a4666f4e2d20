// std::filesystem paths from and to the UTF-8 text the server works in. On
// Windows a path's narrow form would be the ANSI code page, which cannot hold
// every name; its UTF-8 form can, and elsewhere it is the bytes as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmere::platform {

/// The path that UTF-8 `text` names.
inline std::filesystem::path fs_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

/// A path's text in UTF-8.
inline std::string utf8_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace quillmere::platform
