// Memory taken from and given back to the system directly, for the large
// buffers uploads are received into: pages that go back to the system the
// moment they are released, not into an allocator's free lists.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmere::platform {

/// `bytes` (a multiple of the page size) of zeroed, page-aligned memory;
/// nullptr when the system has none to give.
void* allocate_pages(std::size_t bytes);

/// Gives memory from allocate_pages back to the system.
void release_pages(void* pages, std::size_t bytes);

/// Asks the allocator to hand the free memory it holds back to the system,
/// after a burst of requests has ended.
void release_free_memory();

/// The machine's physical memory in bytes; 0 when it cannot be told.
std::uint64_t physical_memory();

}  // namespace quillmere::platform
