/*
 * Finds the running program's file through the /proc/self/exe link; a failed read gives an empty
 * path.
 */
#include "platform/executable.hpp"

#include <system_error>

namespace quillmere::platform {

std::filesystem::path executable_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace quillmere::platform
