#include "upload/receive_buffers.hpp"

#include <new>

namespace quillmere::upload {
boost::asio::awaitable<char*> ReceiveBuffers::take(DiskLane& worker) {
  reclaim(worker);
  if (free_.empty() && made_.size() < max_buffers) {
    // Throws std::bad_alloc when there is no memory.
    char* memory = static_cast<char*>(::operator new (buffer_bytes, std::align_val_t{page_bytes}));
    made_.emplace_back(memory);
    co_return memory;
  }
  while (free_.empty()) {
    co_await worker.wait_for(in_flight_.front().second);
    reclaim(worker);
  }
  char* buffer = free_.back();
  free_.pop_back();
  co_return buffer;
}

void ReceiveBuffers::hand_over(DiskLane& worker, char* buffer, std::function<void()> job) {
  worker.submit(std::move(job));
  in_flight_.emplace_back(buffer, worker.submitted());
}

void ReceiveBuffers::reclaim(const DiskLane& worker) {
  while (!in_flight_.empty() && in_flight_.front().second <= worker.finished()) {
    free_.push_back(in_flight_.front().first);
    in_flight_.pop_front();
  }
}

}  // namespace quillmere::upload
