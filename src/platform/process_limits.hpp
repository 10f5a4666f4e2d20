// Limits of the server process itself.
#pragma once

#include <cstddef>

namespace quillmere::platform {

/// Raises the soft limit on open files to the hard limit, so that many
/// connections and uploads can be served at once.
void raise_open_file_limit();

/// The number of files the process may hold open at once.
std::size_t open_file_limit();

}  // namespace quillmere::platform
