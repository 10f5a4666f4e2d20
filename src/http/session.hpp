// One connection: requests read one after another, each answered whole.
#pragma once

#include <atomic>

#include "http/beast.hpp"
#include "upload/services.hpp"

namespace quillmere::http {

/// What a session shares with the server that runs it.
struct SessionState {
  explicit SessionState(const std::atomic<bool>& stopping) : stopping(stopping) {}
  /// Waiting for or reading a request header, not handling a request: a stop
  /// may close the connection at once.
  std::atomic<bool> idle{true};
  /// Set once the server stops: the session ends after the request it has.
  const std::atomic<bool>& stopping;
};

/// Serves requests on `stream` until it closes, times out or the server
/// stops.
asio::awaitable<void> run_session(Stream& stream, upload::Services& services, SessionState& state);

}  // namespace quillmere::http
