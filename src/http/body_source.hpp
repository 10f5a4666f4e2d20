// Where the bytes of a request body come from once its header is read. A body
// of known length is read from the socket directly, in reads as large as the
// caller's buffer, after the bytes already read past the header; a chunked
// body goes through Beast's parser, which takes the chunk framing off.
#pragma once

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

  /// Reads at least one byte of the body into `[at, at + room)`, unless the
  /// body is complete or an error (a timeout included) ends it.
  asio::awaitable<BodyRead> read(char* at, std::size_t room);

  /// True once the whole body has been read.
  bool done() const;

 private:
  asio::awaitable<BodyRead> read_sized(char* at, std::size_t room);
  asio::awaitable<BodyRead> read_chunked(char* at, std::size_t room);

  Stream& stream_;
  beast::flat_buffer& buffer_;
  RequestParser& parser_;
  bool chunked_;
  std::uint64_t remaining_ = 0;  ///< of a body of known length
};

}  // namespace quillmere::http
