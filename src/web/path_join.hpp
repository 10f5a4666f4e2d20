// How a folder text and a name make one path on the pages and in the log.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::web {

/// The folder text, the platform separator, then the name; no separator when
/// the folder is empty or already ends in one ("/"; on Windows also "\", and
/// none after a bare drive such as "C:"). Relative folders stay relative.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace quillmere::web
