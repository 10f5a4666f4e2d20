#include "upload/receive_buffers.hpp"

namespace quillmere::upload {

ReceiveBuffers::~ReceiveBuffers() {
  for (char* buffer : held_) pool_.give_back(buffer);
  pool_.leave();
}

boost::asio::awaitable<char*> ReceiveBuffers::take(DiskLane& lane) {
  reclaim(lane);
  // Holding none, it waits in the pool behind the others, never for them.
  if (!held_.empty() && pool_.others_waiting()) co_await give_back_all(lane);
  if (free_.empty() && held_.size() < max_buffers) {
    char* buffer = pool_.try_take();
    if (!buffer && held_.empty()) buffer = co_await pool_.take();
    if (buffer) {
      held_.push_back(buffer);
      co_return buffer;
    }
  }
  while (free_.empty()) {
    co_await lane.wait_for(in_flight_.front().second);
    reclaim(lane);
  }
  char* buffer = free_.back();
  free_.pop_back();
  co_return buffer;
}

void ReceiveBuffers::hand_over(DiskLane& lane, char* buffer, std::function<void()> job) {
  lane.submit(std::move(job));
  in_flight_.emplace_back(buffer, lane.submitted());
}

boost::asio::awaitable<void> ReceiveBuffers::give_back_all(DiskLane& lane) {
  if (!in_flight_.empty()) co_await lane.wait_for(in_flight_.back().second);
  reclaim(lane);
  for (char* buffer : held_) pool_.give_back(buffer);
  held_.clear();
  free_.clear();
}

void ReceiveBuffers::reclaim(const DiskLane& lane) {
  while (!in_flight_.empty() && in_flight_.front().second <= lane.finished()) {
    free_.push_back(in_flight_.front().first);
    in_flight_.pop_front();
  }
}

}  // namespace quillmere::upload
