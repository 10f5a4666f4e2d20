// The open connections, so that a stop can close the idle ones at once and let
// the busy ones finish their request.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "http/beast.hpp"
#include "http/session.hpp"

namespace quillmere::server {

/// One connection's stream and session state, shared between its session and
/// a stop.
struct Connection {
  Connection(boost::asio::ip::tcp::socket socket, const std::atomic<bool>& stopping)
      : stream(std::move(socket)), state(stopping) {}
  http::Stream stream;
  http::SessionState state;
};

/// The open connections and whether the server is stopping.
class Connections {
 public:
  Connections() = default;
  /// Every session leaves the registry before it goes, so none may be left:
  /// the registry must outlive the io_contexts that hold sessions.
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  /// A new connection for `socket`, registered; none once the server is
  /// stopping.
  std::shared_ptr<Connection> add(boost::asio::ip::tcp::socket socket);
  void remove(const std::shared_ptr<Connection>& connection);
  /// Marks the server stopping and closes every idle connection.
  void stop();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::shared_ptr<Connection>> open_;
  std::atomic<bool> stopping_{false};
};

}  // namespace quillmere::server
