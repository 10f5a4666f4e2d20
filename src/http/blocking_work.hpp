// Blocking file-system work (opening, listing, writing, syncing) runs on one
// small shared pool of threads, never on the threads that serve connections:
// each of those runs many connections, and one blocked call would stall them
// all. The awaiting coroutine resumes on its own executor afterwards.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>

#include <type_traits>
#include <utility>

#include "http/beast.hpp"

namespace quillmere::http {

/// The shared pool for blocking work; made on first use.
asio::thread_pool& blocking_pool();

/// Waits until every job handed to the pool has finished, then ends its
/// threads; no job may be handed over afterwards. The listener calls this at
/// a stop, before the executors jobs resume on are destroyed.
void finish_blocking_work();

/// Runs `work()` on the blocking pool and resumes the caller on its own
/// executor with the result; an exception `work` throws is rethrown here.
/// The result must be void or default-constructible and movable. `work` may
/// hold references into the awaiting coroutine's frame: it stays suspended
/// until `work` has returned. Each call wakes a pool thread and then the
/// caller's, so hand over work that may wait on storage, not every small call.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> run_blocking(F work) {
  using Result = std::invoke_result_t<F&>;
  co_return co_await asio::co_spawn(
      blocking_pool(), [&work]() -> asio::awaitable<Result> { co_return work(); },
      asio::use_awaitable);
}

}  // namespace quillmere::http
