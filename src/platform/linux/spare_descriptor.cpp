/*
 * Holds /dev/null open from construction; release closes it, and restore reopens it only if
 * closed.
 */
#include "platform/spare_descriptor.hpp"

#include <fcntl.h>

namespace quillmere::platform {

SpareDescriptor::SpareDescriptor() {
  restore();
}

void SpareDescriptor::release() {
  spare_ = File();
}

void SpareDescriptor::restore() {
  if (!spare_.is_open()) spare_ = File(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

}  // namespace quillmere::platform
