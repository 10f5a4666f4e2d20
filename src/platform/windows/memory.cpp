/*
 * Takes pages straight from the system, apart from the C heap, and reports physical memory.
 */
#include "platform/memory.hpp"

#include <malloc.h>

#include "platform/windows/win32.hpp"

namespace quillmere::platform {

void* allocate_pages(std::size_t bytes) {
  return ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

// MEM_RELEASE demands size 0 and the address VirtualAlloc returned, so the caller's byte count
// goes unused.
void release_pages(void* pages, std::size_t) {
  ::VirtualFree(pages, 0, MEM_RELEASE);
}

void release_free_memory() {
  ::_heapmin();
}

std::uint64_t physical_memory() {
  MEMORYSTATUSEX status{};
  // The call fails unless dwLength is set first; failure yields 0.
  status.dwLength = sizeof status;
  return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace quillmere::platform
