#include "upload/receive_buffers.hpp"

namespace quillmere::upload {

ReceiveBuffers::~ReceiveBuffers() {
  for (char* buffer : held_) pool_.give_back(buffer);
}

boost::asio::awaitable<char*> ReceiveBuffers::take(DiskLane& lane) {
  reclaim(lane);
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

void ReceiveBuffers::reclaim(const DiskLane& lane) {
  while (!in_flight_.empty() && in_flight_.front().second <= lane.finished()) {
    free_.push_back(in_flight_.front().first);
    in_flight_.pop_front();
  }
}

}  // namespace quillmere::upload
