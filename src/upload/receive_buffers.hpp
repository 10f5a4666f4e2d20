// The receive buffers of one upload: each is read into, parsed in place,
// handed to the upload's disk lane with what was found in it, and comes back
// once the lane has written it out. A few of them let the socket be read
// while the disk writes; they come from the process-wide pool, so that the
// memory all uploads take together is bounded too, and go back to it while
// the upload has nothing to read or others wait their turn.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "upload/buffer_pool.hpp"
#include "upload/disk_lane.hpp"

namespace quillmere::upload {

/// At most `max_buffers` buffers of BufferPool::buffer_bytes, taken from a
/// pool and given back to it when this goes. They must outlive every job
/// handed over with them.
class ReceiveBuffers {
 public:
  /// One being read while the others wait for the disk: 4 MiB per upload.
  static constexpr std::size_t max_buffers = 4;

  explicit ReceiveBuffers(BufferPool& pool) : pool_(pool) { pool_.enter(); }
  ~ReceiveBuffers();
  ReceiveBuffers(const ReceiveBuffers&) = delete;
  ReceiveBuffers& operator=(const ReceiveBuffers&) = delete;

  /// A buffer to read into: one `lane` is done with, or a new one from the
  /// pool while fewer than max_buffers are held. An upload holding none
  /// waits in the pool for its turn; one holding some waits for its own to
  /// come back from the disk rather than for the pool, so that uploads never
  /// wait on each other in a circle. While other uploads wait in the pool,
  /// this one's turn ends: its buffers go back once the disk is done with
  /// them, and it waits for a new one behind the others.
  boost::asio::awaitable<char*> take(DiskLane& lane);

  /// Hands `job`, which uses `buffer`, to `lane`; the buffer comes back when
  /// the job has run.
  void hand_over(DiskLane& lane, char* buffer, std::function<void()> job);

  /// Gives every buffer back to the pool, once `lane` has run the jobs that
  /// use them; none may be in use by the caller.
  boost::asio::awaitable<void> give_back_all(DiskLane& lane);

  /// Whether uploads are waiting in the pool for a buffer.
  bool others_waiting() const { return pool_.others_waiting(); }

 private:
  void reclaim(const DiskLane& lane);

  BufferPool& pool_;
  std::vector<char*> held_;  ///< every buffer taken from the pool
  std::vector<char*> free_;
  std::deque<std::pair<char*, std::uint64_t>> in_flight_;  ///< buffer, job number
};

}  // namespace quillmere::upload
