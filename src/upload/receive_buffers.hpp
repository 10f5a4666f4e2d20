// The receive buffers of one upload: each is read into, parsed in place,
// handed to the upload's disk lane with what was found in it, and comes
// back once the worker has written it out. A few of them let the socket be
// read while the disk writes, and bound the memory an upload takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include "upload/disk_lane.hpp"

namespace quillmere::upload {

/// Buffers of `buffer_bytes` each, at most `max_buffers` of them. They must
/// outlive every job handed over with them.
class ReceiveBuffers {
 public:
  /// Large enough that one read moves much data; page-aligned, so that the
  /// kernel copies whole pages into the page cache.
  static constexpr std::size_t buffer_bytes = 1024 * 1024;
  /// One being read while the others wait for the disk: 4 MiB per upload.
  static constexpr std::size_t max_buffers = 4;
  /// The alignment of each buffer.
  static constexpr std::size_t page_bytes = 4096;

  /// A buffer to read into, made when fewer than max_buffers exist, otherwise
  /// the next one `worker` is done with, waiting for it if need be.
  boost::asio::awaitable<char*> take(DiskLane& worker);

  /// Hands `job`, which uses `buffer`, to `worker`; the buffer comes back
  /// when the job has run.
  void hand_over(DiskLane& worker, char* buffer, std::function<void()> job);

 private:
  // Aligned operator new rather than std::aligned_alloc, which the Windows
  // C runtime lacks.
  struct Release {
    void operator()(char* p) const { ::operator delete (p, std::align_val_t{page_bytes}); }
  };

  void reclaim(const DiskLane& worker);

  std::vector<std::unique_ptr<char, Release>> made_;
  std::vector<char*> free_;
  std::deque<std::pair<char*, std::uint64_t>> in_flight_;  ///< buffer, job number
};

}  // namespace quillmere::upload
