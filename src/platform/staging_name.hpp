// The hidden names staged files pass through where a file cannot be unnamed.
#pragma once

#include <string>

namespace quillmere::platform {

/// A fresh staging name (no folder): hidden, unlike any a person picks, and
/// unique among this process's staged files and, very likely, any other's.
std::string new_staging_name();

}  // namespace quillmere::platform
