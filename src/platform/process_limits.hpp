// Limits of the server process itself.
#pragma once

namespace quillmere::platform {

/// Raises the soft limit on open files to the hard limit: every file part of
/// an upload holds its staged file open until the request is complete, and a
/// form can carry thousands of files.
void raise_open_file_limit();

}  // namespace quillmere::platform
