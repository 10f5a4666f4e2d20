// Where the running program's own file is, so that it can point to the
// documents installed beside it.
#pragma once

#include <filesystem>

namespace quillmere::platform {

/// The absolute path of the running executable, or empty when the system
/// does not say.
std::filesystem::path executable_path();

}  // namespace quillmere::platform
