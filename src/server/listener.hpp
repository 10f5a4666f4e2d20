// The listener: one acceptor on 127.0.0.1, on the main thread together with
// the stop signals, dealing connections out in turn to the serving threads.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>

#include "log/error_stream.hpp"
#include "server/serving_threads.hpp"

namespace quillmere::server {

/// Opens `acceptor` on 127.0.0.1:`port`; when it cannot, says why on
/// `errors` and returns false.
bool open_listener(boost::asio::ip::tcp::acceptor& acceptor, std::uint16_t port,
                   logger::ErrorStream& errors);

/// Accepts connections until `acceptor` is closed, each with a socket of the
/// next serving thread, and hands them to `start`.
boost::asio::awaitable<void> accept_loop(boost::asio::ip::tcp::acceptor& acceptor,
                                         ServingThreads& threads,
                                         std::function<void(boost::asio::ip::tcp::socket)> start);

}  // namespace quillmere::server
