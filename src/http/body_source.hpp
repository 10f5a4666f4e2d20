// Where the bytes of a request body come from once its header is read. A body
// of known length is read from the socket directly, in reads as large as the
// caller's buffer, after the bytes already read past the header; a chunked
// body goes through Beast's parser, which takes the chunk framing off. While
// much of a body of known length is still to come, each read waits until a
// good part of a receive buffer has arrived (the socket's low-water mark),
// not for the first few kilobytes: a fast local client otherwise wakes the
// thread for every few dozen of them. A client that does not bring that much
// in a short while is read as it comes for the rest of its body.
#pragma once

#include <boost/asio/steady_timer.hpp>

#include <cstddef>
#include <cstdint>

#include "http/beast.hpp"

namespace quillmere::http {

/// Bytes read into the caller's buffer, and the error that ended the read.
struct BodyRead {
  std::size_t bytes = 0;
  boost::system::error_code ec;
};

/// The body of one request, read piece by piece.
class BodySource {
 public:
  /// `parser` has read the header; `buffer` holds what was read past it.
  BodySource(Stream& stream, beast::flat_buffer& buffer, RequestParser& parser);
  /// Leaves the socket reporting every byte again, for the next request.
  ~BodySource();
  BodySource(const BodySource&) = delete;
  BodySource& operator=(const BodySource&) = delete;

  /// Reads at least one byte of the body into `[at, at + room)`, unless the
  /// body is complete or an error (a timeout included) ends it.
  asio::awaitable<BodyRead> read(char* at, std::size_t room);

  /// True once the whole body has been read.
  bool done() const;

 private:
  asio::awaitable<BodyRead> read_sized(char* at, std::size_t room);
  asio::awaitable<BodyRead> read_chunked(char* at, std::size_t room);
  asio::awaitable<void> await_low_water(std::size_t want);
  void clear_low_water();

  Stream& stream_;
  beast::flat_buffer& buffer_;
  RequestParser& parser_;
  bool chunked_;
  std::uint64_t remaining_ = 0;  ///< of a body of known length
  std::size_t low_water_ = 1;    ///< the socket's mark, as set here
  bool low_water_off_ = false;   ///< for the rest of this body
  asio::steady_timer patience_;
};

}  // namespace quillmere::http
