// How long each step of a stop may take. A stop asked for at the console
// (Ctrl+C) or by SIGTERM may take its time; one the system asks for with a
// deadline of its own (on Windows the console window closed, a log-off, a
// shut-down: the system ends the process about five seconds later) cuts the
// wait for requests in flight short, so that the steps after it, which write
// the last records and lines, still end before the system ends the process.
#pragma once

#include <chrono>
#include <optional>

namespace quillmere::server {

/// The clock a stop's bounds are measured on.
using StopClock = std::chrono::steady_clock;

/// Requests still running at a stop get this long to finish.
inline constexpr auto stop_grace = std::chrono::seconds(5);
/// What is left of standard error, then of the access log, at a stop gets
/// this long each to be written.
inline constexpr auto final_output_bound = std::chrono::milliseconds(500);
/// Disk work still running when the requests are done gets this long to end.
inline constexpr auto disk_work_bound = std::chrono::milliseconds(1000);
/// The steps after the wait for requests: standard error, disk work, the
/// access log.
inline constexpr auto after_drain = 2 * final_output_bound + disk_work_bound;

/// Until when a stop that begins at `now` waits for requests in flight: the
/// grace period, cut so that the steps after it end by `system_deadline`
/// when the system will end the process then (not before `now`).
StopClock::time_point drain_deadline(StopClock::time_point now,
                                     std::optional<StopClock::time_point> system_deadline);

}  // namespace quillmere::server
