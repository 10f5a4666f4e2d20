// The start-up sequence, run once by the program entry.
#pragma once

namespace quillmere::startup {

/// Reads the settings, prepares the target folder and the event log, writes
/// the start record, builds the pages and serves until stopped. Returns the
/// process exit status.
int run();

}  // namespace quillmere::startup
