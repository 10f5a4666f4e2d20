// A server's services built inside the test process, with sessions served on
// a serving thread of their own over real loopback connections: what touches
// a stream is tested here without starting the binary. The target folder
// "drop" and the event log "upload_server.log" lie in a temporary folder; the
// access log and the diagnostics go to this process's standard output and
// error, as the server's do, which are captured meanwhile.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quillmere::test {

/// One response as the client read it.
using Answer = boost::beast::http::response<boost::beast::http::string_body>;

/// Longest wait for anything the server is to do, so that no test can hang;
/// a slow machine never comes near it.
inline constexpr std::chrono::milliseconds session_timeout{60'000};

class SessionClient;

/// The services of one server, in process, and the serving thread that runs
/// its sessions.
class InProcessServer {
 public:
  InProcessServer();
  /// Every client must be gone first.
  ~InProcessServer();
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  /// The temporary folder that holds the target folder and the event log.
  const std::filesystem::path& dir() const;
  /// The target folder.
  std::filesystem::path drop() const;
  /// The target folder as the site is configured with it (an absolute path).
  const std::string& target() const;
  /// The event log's bytes so far.
  std::string log() const;
  /// Standard output (the access log) and standard error so far.
  std::string out() const;
  std::string err() const;
  /// Waits until standard output, or standard error, holds `needle`.
  bool wait_for_out(std::string_view needle) const;
  bool wait_for_err(std::string_view needle) const;

  /// A new connection, served by a session of its own.
  std::unique_ptr<SessionClient> connect();

 private:
  /// The services, the captured console and the serving thread, as one.
  struct Running;
  std::unique_ptr<Running> running_;
};

/// The client end of one connection to a session of an InProcessServer.
class SessionClient {
 public:
  struct Served;
  struct Ends;
  SessionClient(std::shared_ptr<Served> served, std::unique_ptr<Ends> ends);
  /// Closes the connection and waits until its session has ended.
  ~SessionClient();
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

  /// Sends all of `bytes`; false when the server closed the connection first.
  /// What the server sends meanwhile is taken and kept for the reads.
  bool send(std::string_view bytes);

  /// Waits until the session has read every byte sent so far (or ended), so
  /// that what is sent next reaches it in a read of its own.
  void settle();

  /// The next response; `to_head` when it answers a HEAD request. Fails the
  /// test (and returns a response of status 0) on a timeout, a close before
  /// the response is whole, or bytes that are no response.
  Answer read_response(bool to_head = false);

  /// Reads until the server closes the connection; true when it closes with
  /// no bytes left over, false on a timeout or when bytes are left.
  bool read_until_close(std::chrono::milliseconds timeout = session_timeout);

  /// Bytes received and not yet read as a response.
  const std::string& unread() const;

  /// Why the session ended by an exception; empty while it runs or when it
  /// ended normally.
  std::string failure() const;

 private:
  std::shared_ptr<Served> served_;
  std::unique_ptr<Ends> ends_;
};

}  // namespace quillmere::test
