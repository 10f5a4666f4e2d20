// One descriptor held in reserve, so that a server out of descriptors can
// still accept a waiting connection in order to close it at once: refused
// plainly, rather than left in the listen queue to time out while the
// acceptor retries.
#pragma once

#include "platform/file.hpp"

namespace quillmere::platform {

class SpareDescriptor {
 public:
  /// Takes the spare (the null device, opened).
  SpareDescriptor();
  /// Lets the spare go, so that one descriptor is free for a moment.
  void release();
  /// Takes the spare again, if a descriptor is free for it.
  void restore();

 private:
  File spare_;
};

}  // namespace quillmere::platform
