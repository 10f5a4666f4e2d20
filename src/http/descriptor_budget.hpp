// The share of the process's open-file limit that staged upload files may
// use. Whatever one request or many send, the rest stays free for accepting
// connections, serving other requests, syncing folders and the event log.
#pragma once

#include <cstddef>

namespace quillmere::http {

/// Takes one descriptor for a staged file, waiting while none is left.
/// Called from upload disk workers only, never from a thread that serves
/// connections.
void take_staging_descriptor();

/// Whether a staged file whose part is complete may keep its descriptor until
/// its request ends: only while more than half of the budget is left, so that
/// parts waiting for slow requests never starve the parts being received.
bool may_keep_staging_descriptor();

/// Gives back `count` descriptors taken before.
void give_back_staging_descriptors(std::size_t count);

}  // namespace quillmere::http
