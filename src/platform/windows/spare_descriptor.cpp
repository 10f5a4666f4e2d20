#include "platform/spare_descriptor.hpp"

// Windows handles have no small per-process limit; a socket that cannot be
// made fails for want of buffers (WSAENOBUFS), with nothing held in reserve
// that would help.
namespace quillmere::platform {

SpareDescriptor::SpareDescriptor() = default;

void SpareDescriptor::release() {}

void SpareDescriptor::restore() {}

}  // namespace quillmere::platform
