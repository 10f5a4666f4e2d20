/*
 * A small blocking HTTP/1.1 client over IPv4 sockets. A Connection sends raw request text and
 * gathers what comes back in buffer_: fill() is the one place that receives, and the reading
 * methods wait on it, then cut their part off the front. Bytes past the end of a response framed
 * by length or chunks stay there for the next read. Waits run against a deadline fixed when the
 * public call starts, and failures are thrown as std::runtime_error. The free functions wrap one
 * connection for one request.
 */
#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "text/ascii.hpp"

namespace quillmere::test {
namespace {

using Clock = std::chrono::steady_clock;

/// Larger than any response a test provokes; stops a runaway one.
constexpr std::size_t max_message = 256u << 20;
/// Bytes asked for per read; big enough that multi-MiB bodies arrive quickly.
constexpr std::size_t read_chunk = 64u << 10;

// An `error` of 0 means there is no errno to explain, so the message stands alone.
std::runtime_error io_error(const std::string& what, int error = 0) {
  return std::runtime_error(error == 0 ? what : what + ": " + std::strerror(error));
}

/// Waits until `fd` is ready for `events`; false when the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  // The time left is worked out anew each round, so a poll cut off by a signal does not extend the
  // deadline. It is cut to whole milliseconds: with 0.9 ms left the count is 0 and the wait is
  // over. A negative count must not reach poll, which would take it as no limit. A hang-up or
  // socket error also counts as ready, and the send or recv that follows reports it.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) throw io_error("poll", errno);
  }
}

/// Opens a TCP connection; -1 with errno set when it fails.
int open_connection(const char* address, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (::inet_pton(AF_INET, address, &to.sin_addr) != 1) {
    ::close(fd);
    // inet_pton leaves errno alone for a malformed address, so it is set here, after close.
    errno = EINVAL;
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    // Kept aside because close may overwrite errno, which the caller reports.
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

/// Parses the status line and header fields of `head` (without the empty line).
Response parse_head(std::string_view head) {
  Response r;
  auto eol = head.find("\r\n");
  // With no header fields eol is npos, and the whole head is the status line. For "HTTP/1.1 200
  // OK" sp1 is 8, rest is "200 OK" and sp2 is 3, giving status 200 and reason "OK". Without a
  // second space the code runs to the end and no reason is set.
  std::string_view line = head.substr(0, eol);
  auto sp1 = line.find(' ');
  if (sp1 == std::string_view::npos || !line.starts_with("HTTP/"))
    throw io_error("bad status line: " + std::string(line));
  r.version = line.substr(0, sp1);
  auto rest = line.substr(sp1 + 1);
  auto sp2 = rest.find(' ');
  std::string code(rest.substr(0, sp2));
  // Checked before stoi, which would accept a sign or trailing text and throw other exception
  // types.
  if (code.size() != 3 || !std::all_of(code.begin(), code.end(), text::is_digit))
    throw io_error("bad status code: " + std::string(line));
  r.status = std::stoi(code);
  if (sp2 != std::string_view::npos) r.reason = rest.substr(sp2 + 1);
  // eol marks the CRLF before the next field. The last field has none after it, because the caller
  // cut the empty line off, and that ends the loop.
  while (eol != std::string_view::npos) {
    head.remove_prefix(eol + 2);
    eol = head.find("\r\n");
    std::string_view field = head.substr(0, eol);
    auto colon = field.find(':');
    if (colon == std::string_view::npos) throw io_error("bad header: " + std::string(field));
    std::string name(field.substr(0, colon));
    std::string value(text::trim(field.substr(colon + 1), text::http_whitespace));
    auto [it, fresh] = r.headers.emplace(name, value);
    // A repeated field is joined in order of arrival: "a" and then "b" become "a, b".
    if (!fresh) it->second += ", " + value;
  }
  return r;
}

// These responses end with their head even when a Content-Length is given, as in an answer to
// HEAD; waiting for that body would run into the deadline.
bool has_no_body(const Response& r, bool to_head) {
  return to_head || (r.status >= 100 && r.status < 200) || r.status == 204 || r.status == 304;
}

}  // namespace

// Two names that differ only in case are equal here, since neither sorts before the other.
bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return text::to_lower(x) < text::to_lower(y);
  });
}

// Absent and empty fields both give an empty string; has_header() tells them apart.
std::string header(const Response& response, std::string_view name) {
  auto it = response.headers.find(name);
  return it == response.headers.end() ? std::string() : it->second;
}

bool has_header(const Response& response, std::string_view name) {
  return response.headers.find(name) != response.headers.end();
}

// `extra_headers` must be whole lines, each with its CRLF, because the last CRLF appended is the
// empty line that ends the head.
std::string request_text(std::string_view method, std::string_view target,
                         std::string_view extra_headers) {
  std::string text;
  text.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  text.append("Host: 127.0.0.1\r\n").append(extra_headers).append("\r\n");
  return text;
}

Connection::Connection(std::uint16_t port, const char* address) {
  fd_ = open_connection(address, port);
  if (fd_ < 0)
    throw io_error("connect to " + std::string(address) + ":" + std::to_string(port), errno);
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

void Connection::send(std::string_view bytes) {
  // One deadline covers all the bytes, however many partial sends they take.
  auto deadline = Clock::now() + io_timeout;
  while (!bytes.empty()) {
    if (!wait_ready(fd_, POLLOUT, deadline)) throw io_error("send timed out");
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a signal that
    // would end the test process. MSG_DONTWAIT keeps a full socket buffer from blocking past the
    // deadline; EAGAIN goes back to waiting.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) throw io_error("send", errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// True when bytes were added, false when the peer closed or reset the connection; running out of
// time throws. What had arrived before stays in buffer_ in each case.
bool Connection::fill(Clock::time_point deadline) {
  if (buffer_.size() > max_message) throw io_error("response too large");
  for (;;) {
    if (!wait_ready(fd_, POLLIN, deadline))
      throw io_error("timed out waiting for the server; got so far: " + buffer_.substr(0, 200));
    char chunk[read_chunk];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0 && errno == ECONNRESET) return false;
    if (n < 0) throw io_error("recv", errno);
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return n > 0;
  }
}

std::string Connection::take(std::size_t n, Clock::time_point deadline) {
  while (buffer_.size() < n)
    if (!fill(deadline)) throw io_error("connection closed inside a response body");
  std::string front = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return front;
}

std::string Connection::take_line(Clock::time_point deadline) {
  std::size_t eol;
  while ((eol = buffer_.find("\r\n")) == std::string::npos)
    if (!fill(deadline)) throw io_error("connection closed inside a chunked body");
  std::string line = buffer_.substr(0, eol);
  buffer_.erase(0, eol + 2);
  return line;
}

// For "5\r\nhello\r\n0\r\n\r\n" the first line gives size 5, take() returns "hello", and the empty
// line after it is checked. Size 0 then ends the loop. Sizes are hexadecimal, so "10" means 16
// bytes.
std::string Connection::read_chunked(Clock::time_point deadline) {
  std::string body;
  for (;;) {
    std::string size_line = take_line(deadline);
    std::size_t size = std::stoul(size_line, nullptr, 16);  // chunk extensions stop the parse
    if (size == 0) break;
    body += take(size, deadline);
    if (!take_line(deadline).empty()) throw io_error("chunk not followed by CRLF");
  }
  // Read up to the empty line all the same, or they would be taken for the start of the next
  // response.
  while (!take_line(deadline).empty()) {
  }  // trailer fields are not needed
  return body;
}

Response Connection::read_response(bool to_head) {
  auto deadline = Clock::now() + io_timeout;
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!fill(deadline))
      throw io_error("connection closed before a whole response head; got: " + buffer_);
  Response r = parse_head(std::string_view(buffer_).substr(0, end));
  buffer_.erase(0, end + 4);
  if (has_no_body(r, to_head)) return r;
  // Chunked framing is tried before Content-Length. With neither, the body is whatever comes until
  // the peer closes, so a connection kept open ends in a timeout.
  if (header(r, "Transfer-Encoding").find("chunked") != std::string::npos) {
    r.body = read_chunked(deadline);
  } else if (has_header(r, "Content-Length")) {
    r.body = take(std::stoull(header(r, "Content-Length")), deadline);
  } else {
    while (fill(deadline)) {
    }
    r.body = std::move(buffer_);
    buffer_.clear();
  }
  return r;
}

Response Connection::exchange(std::string_view request) {
  send(request);
  auto method_end = request.find(' ');
  // The method decides whether a body is to be expected.
  return read_response(text::iequals(request.substr(0, method_end), "HEAD"));
}

// Leaves the bytes in buffer_ for the next read. The result is shorter than asked when the
// connection closes first.
std::string Connection::peek(std::size_t bytes) {
  auto deadline = Clock::now() + io_timeout;
  while (buffer_.size() < bytes && fill(deadline)) {
  }
  return buffer_.substr(0, bytes);
}

// Does not wait. A connection closed by the peer also polls as readable, so true does not promise
// bytes.
bool Connection::has_input() {
  if (!buffer_.empty()) return true;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

Received Connection::read_until_close(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  Received got;
  try {
    while (fill(deadline)) {
    }
    // Reached when fill() returns false, so a reset counts as closed too.
    got.closed = true;
  } catch (const std::runtime_error&) {
    // Still open when time ran out: report what came.
  }
  got.bytes = std::move(buffer_);
  // A moved-from string has no specified content, and the next read must start empty.
  buffer_.clear();
  return got;
}

// The connection lasts for this one request and closes on return.
Response exchange(std::uint16_t port, std::string_view request) {
  Connection connection(port);
  return connection.exchange(request);
}

Response get(std::uint16_t port, std::string_view target, std::string_view extra_headers) {
  return exchange(port, request_text("GET", target, extra_headers));
}

// Tries the handshake alone: nothing is sent, and the socket is closed at once.
bool can_connect(const char* address, std::uint16_t port) {
  int fd = open_connection(address, port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace quillmere::test
