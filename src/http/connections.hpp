// The open connections, so that a stop can close the idle ones at once and let
// the busy ones finish their request.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "http/beast.hpp"

namespace quillmere::http {

/// One connection's stream, shared between its session and a stop.
struct Connection {
  explicit Connection(asio::ip::tcp::socket socket) : stream(std::move(socket)) {}
  Stream stream;
  std::atomic<bool> idle{true};  ///< waiting for or reading a request header, not handling one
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

  /// Registers a new connection; returns false once the server is stopping.
  bool add(const std::shared_ptr<Connection>& connection);
  void remove(const std::shared_ptr<Connection>& connection);
  /// Marks the server stopping and closes every idle connection.
  void stop();
  bool stopping() const { return stopping_; }
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::shared_ptr<Connection>> open_;
  std::atomic<bool> stopping_{false};
};

}  // namespace quillmere::http
