// The local calendar time of a moment, for event log timestamps.
#pragma once

#include <ctime>

namespace quillmere::platform {

/// `t` broken down in the local time zone, safely from any thread.
std::tm local_time(std::time_t t);

}  // namespace quillmere::platform
