/*
 * Tracks open connections in a set guarded by one mutex. Registration and stopping both take it,
 * so a connection is either refused or already in the set when the stop walks it.
 */
#include "http/connections.hpp"

#include <boost/asio/post.hpp>

#include <cassert>

namespace quillmere::http {

Connections::~Connections() {
  assert(open_.empty() && "a session outlived the connection registry");
}

bool Connections::add(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  open_.insert(connection);
  return true;
}

void Connections::remove(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  open_.erase(connection);
}

void Connections::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (const std::shared_ptr<Connection>& connection : open_) {
    // The stream belongs to its session's thread; close it there.
    asio::post(connection->stream.get_executor(), [connection] {
      // Checked when the posted job runs, so a connection that has turned busy by then stays open.
      if (connection->idle) connection->stream.socket().close();
    });
  }
}

std::size_t Connections::size() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

}  // namespace quillmere::http
