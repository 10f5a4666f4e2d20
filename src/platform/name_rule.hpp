// A rule on names that the layers above own (which names are staging names,
// say), lent to a platform call that must apply it where only the system can
// tell what name a path reaches.
#pragma once

#include <string_view>

namespace quillmere::platform {

/// True for the names the rule picks out.
using NameRule = bool (*)(std::string_view name);

}  // namespace quillmere::platform
