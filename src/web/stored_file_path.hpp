// Which stored file a request below /uploads/ names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::web {

/// For a request target (origin form, query allowed and ignored) whose path is
/// "/uploads/" and a relative file path, the percent-decoded relative path
/// ("a.txt", "sub/b.txt"), ready to open beneath the target folder. nullopt,
/// answered not found, when the path does not start with "/uploads/", when any
/// decoded segment is empty, ".", ".." or holds a NUL or a "/" that was
/// percent-encoded, when the first segment is a drive designator ("C:"), or
/// when the target does not parse.
std::optional<std::string> stored_file_path(std::string_view target);

}  // namespace quillmere::web
