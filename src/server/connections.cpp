/*
 * Registers connections under one mutex and, on a stop, has each one's own executor close it if
 * idle.
 */
#include "server/connections.hpp"

#include <boost/asio/post.hpp>

#include <cassert>

namespace quillmere::server {

Connections::~Connections() {
  assert(open_.empty() && "a session outlived the connection registry");
}

std::shared_ptr<Connection> Connections::add(boost::asio::ip::tcp::socket socket) {
  auto connection = std::make_shared<Connection>(std::move(socket), stopping_);
  std::lock_guard lock(mutex_);
  // Tested under the lock that stop holds, so a connection is either in the set stop walks or
  // refused here, its socket closing with it.
  if (stopping_) return nullptr;
  open_.insert(connection);
  return connection;
}

void Connections::remove(const std::shared_ptr<Connection>& connection) {
  std::lock_guard lock(mutex_);
  open_.erase(connection);
}

void Connections::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  // The handler's own shared_ptr keeps the connection alive even if remove runs first.
  for (const std::shared_ptr<Connection>& connection : open_) {
    // The stream belongs to its session's thread; close it there.
    boost::asio::post(connection->stream.get_executor(), [connection] {
      if (connection->state.idle) connection->stream.socket().close();
    });
  }
}

std::size_t Connections::size() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

}  // namespace quillmere::server
