// A minimal HTTP/1.1 client over raw loopback sockets, for talking to the
// server under test byte for byte, malformed requests included.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace quillmere::test {

/// Longest wait for one exchange with the server, so that no test can hang.
inline constexpr std::chrono::milliseconds io_timeout{120'000};

/// Orders header names case-insensitively, as HTTP compares them.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

/// Header fields by name; a repeated field's values are joined with ", ".
using Headers = std::map<std::string, std::string, NoCaseLess>;

/// One response as it came over the wire.
struct Response {
  std::string version;  ///< e.g. "HTTP/1.1"
  int status = 0;
  std::string reason;
  Headers headers;
  std::string body;  ///< decoded from chunks when sent chunked
};

/// The value of header `name` in `response`, or "" when it is absent.
std::string header(const Response& response, std::string_view name);

/// True when `response` carries header `name`.
bool has_header(const Response& response, std::string_view name);

/// Request text: "METHOD target HTTP/1.1", "Host: 127.0.0.1", then
/// `extra_headers` (whole lines, each ended by CRLF), then the empty line.
std::string request_text(std::string_view method, std::string_view target,
                         std::string_view extra_headers = {});

/// What arrived on a connection until the server closed it or time ran out.
struct Received {
  std::string bytes;
  bool closed = false;  ///< the server closed (or reset) the connection
};

/// One TCP connection to the server.
class Connection {
 public:
  /// Connects to `address`:`port`; throws std::runtime_error when that fails.
  explicit Connection(std::uint16_t port, const char* address = "127.0.0.1");
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  /// Sends all of `bytes`; throws std::runtime_error on error or timeout.
  void send(std::string_view bytes);

  /// Reads the next response; `to_head` when it answers a HEAD request and
  /// so carries no body. Throws std::runtime_error on timeout, on a close
  /// before the response is whole, or on a response that does not parse.
  Response read_response(bool to_head = false);

  /// Sends `request` and reads its response (a HEAD request is recognised).
  Response exchange(std::string_view request);

  /// Waits until at least `bytes` bytes have arrived (fewer when the server
  /// closes first) and returns the start of what has, leaving it all unread
  /// for later calls; throws std::runtime_error on timeout.
  std::string peek(std::size_t bytes);

  /// Whether the server has sent anything not yet read, or closed the
  /// connection: a look, without waiting.
  bool has_input();

  /// Everything that arrives until the server closes the connection or
  /// `timeout` passes, starting with bytes already read but not consumed.
  Received read_until_close(std::chrono::milliseconds timeout = io_timeout);

 private:
  /// Reads more bytes into buffer_; false when the server closed.
  bool fill(std::chrono::steady_clock::time_point deadline);
  /// Takes `n` bytes from the front of buffer_, reading more as needed.
  std::string take(std::size_t n, std::chrono::steady_clock::time_point deadline);
  /// Takes one CRLF-ended line from the front of buffer_, without the CRLF.
  std::string take_line(std::chrono::steady_clock::time_point deadline);
  std::string read_chunked(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;  ///< received but not yet consumed
};

/// Sends `request` on a fresh connection and reads the response.
Response exchange(std::uint16_t port, std::string_view request);

/// GET `target` with `extra_headers` on a fresh connection.
Response get(std::uint16_t port, std::string_view target, std::string_view extra_headers = {});

/// True when a TCP connection to `address`:`port` can be opened.
bool can_connect(const char* address, std::uint16_t port);

}  // namespace quillmere::test
