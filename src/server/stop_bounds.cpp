#include "server/stop_bounds.hpp"

#include <algorithm>

namespace quillmere::server {

StopClock::time_point drain_deadline(StopClock::time_point now,
                                     std::optional<StopClock::time_point> system_deadline) {
  const StopClock::time_point graced = now + stop_grace;
  if (!system_deadline) return graced;
  return std::clamp(*system_deadline - after_drain, now, graced);
}

}  // namespace quillmere::server
