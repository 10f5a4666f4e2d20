#include "support/in_process_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

#include "http/session.hpp"
#include "log/access_log.hpp"
#include "log/error_stream.hpp"
#include "log/event_log.hpp"
#include "support/captured_stream.hpp"
#include "support/temp_dir.hpp"
#include "upload/buffer_pool.hpp"
#include "upload/descriptor_budget.hpp"
#include "upload/part_budget.hpp"
#include "upload/services.hpp"
#include "web/site.hpp"
#include "work/blocking_work.hpp"

namespace quillmere::test {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Far more than any test uses at once; what the server would take from the
// open-file limit and the memory is not what these tests are about.
constexpr std::size_t descriptor_allowance = 1024;
constexpr std::size_t receive_buffers = 64;

// How long the client waits for bytes at a time while it waits for the
// session to read what was sent.
constexpr auto settle_interval = std::chrono::microseconds(200);

// What a read of the client's takes at most.
constexpr std::size_t read_piece = 64 * 1024;

}  // namespace

/// One connection's server end and what its session came to.
struct SessionClient::Served {
  explicit Served(tcp::socket socket) : stream(std::move(socket)), state(stopping) {}
  http::Stream stream;
  std::atomic<bool> stopping{false};
  http::SessionState state;

  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
  std::string failure;

  void end(std::exception_ptr e) {
    std::string why;
    if (e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        why = x.what();
      } catch (...) {
        why = "an unknown exception";
      }
    }
    std::lock_guard lock(mutex);
    ended = true;
    failure = why;
    changed.notify_all();
  }
};

/// The client's end: its own io_context, run by the test thread only while
/// it waits, with a read always pending so that the server never waits on a
/// client that does not read.
struct SessionClient::Ends {
  asio::io_context io{1};
  tcp::socket socket{io};
  asio::io_context& serving;
  std::string received;
  bool eof = false;  // the server closed (or reset) the connection
  bool reading = false;
  std::array<char, read_piece> piece{};

  explicit Ends(asio::io_context& serving) : serving(serving) {}

  void start_read() {
    if (reading || eof) return;
    reading = true;
    socket.async_read_some(asio::buffer(piece),
                           [this](boost::system::error_code ec, std::size_t n) {
                             reading = false;
                             received.append(piece.data(), n);
                             if (ec) {
                               eof = true;
                               return;
                             }
                             start_read();
                           });
  }

  // Runs the client's io_context until `done()` or the deadline; false at the deadline.
  template <class Done>
  bool run_until(Done done, Clock::time_point deadline) {
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      start_read();
      io.restart();
      io.run_one_until(deadline);
    }
    return true;
  }

  // Runs the client's io_context for `interval`, taking what arrives.
  void pump(std::chrono::microseconds interval) {
    start_read();
    io.restart();
    io.run_for(interval);
  }
};

struct InProcessServer::Running {
  // First, so that the logs' last lines are captured too.
  CapturedStream out{1};
  CapturedStream err{2};
  TempDir dir;
  std::string target = (dir.path() / "drop").string();
  web::Site site = web::make_site(target);
  logger::ErrorStream errors;
  logger::EventLog events{logger::EventLog::open_file((dir.path() / "upload_server.log").string()),
                          errors};
  logger::AccessLog access;
  upload::DescriptorBudget descriptors{descriptor_allowance};
  upload::BufferPool buffers{receive_buffers};
  upload::PartBudget parts{upload::PartBudget::size_for(0)};
  work::BlockingWork work;
  upload::Services services{site, work, descriptors, buffers, parts, events, access, errors};

  // The serving thread, last: it goes first.
  asio::io_context serving{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(serving);
  std::thread thread{[this] { serving.run(); }};
  asio::io_context accepting{1};
  tcp::acceptor acceptor{accepting, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)};

  Running() { std::filesystem::create_directories(target); }

  ~Running() {
    // The sessions are over; the disk work still queued resumes on the
    // serving thread, so it ends first.
    work.finish();
    guard.reset();
    serving.stop();
    thread.join();
  }
};

InProcessServer::InProcessServer() : running_(std::make_unique<Running>()) {}

InProcessServer::~InProcessServer() = default;

const std::filesystem::path& InProcessServer::dir() const {
  return running_->dir.path();
}

std::filesystem::path InProcessServer::drop() const {
  return running_->target;
}

const std::string& InProcessServer::target() const {
  return running_->target;
}

std::string InProcessServer::log() const {
  return read_file(running_->dir.path() / "upload_server.log");
}

std::string InProcessServer::out() const {
  return running_->out.text();
}

std::string InProcessServer::err() const {
  return running_->err.text();
}

bool InProcessServer::wait_for_out(std::string_view needle) const {
  return running_->out.wait_for(needle, session_timeout);
}

bool InProcessServer::wait_for_err(std::string_view needle) const {
  return running_->err.wait_for(needle, session_timeout);
}

std::unique_ptr<SessionClient> InProcessServer::connect() {
  auto ends = std::make_unique<SessionClient::Ends>(running_->serving);
  ends->socket.connect(running_->acceptor.local_endpoint());
  // Each piece a test sends goes at once, not held back until the last is
  // acknowledged.
  ends->socket.set_option(tcp::no_delay(true));
  tcp::socket accepted(running_->serving);
  running_->acceptor.accept(accepted);
  auto served = std::make_shared<SessionClient::Served>(std::move(accepted));
  asio::co_spawn(running_->serving,
                 http::run_session(served->stream, running_->services, served->state),
                 [served](std::exception_ptr e) { served->end(e); });
  return std::make_unique<SessionClient>(std::move(served), std::move(ends));
}

SessionClient::SessionClient(std::shared_ptr<Served> served, std::unique_ptr<Ends> ends)
    : served_(std::move(served)), ends_(std::move(ends)) {}

SessionClient::~SessionClient() {
  boost::system::error_code ignored;
  ends_->socket.shutdown(tcp::socket::shutdown_both, ignored);
  ends_->socket.close(ignored);
  // The pending read's handler must run before the io_context goes.
  ends_->io.restart();
  ends_->io.run();
  std::unique_lock lock(served_->mutex);
  if (served_->changed.wait_for(lock, session_timeout, [this] { return served_->ended; })) return;
  ADD_FAILURE() << "the session did not end after its client closed";
  // Ended from its own thread, so that its state is never freed under it.
  served_->stopping = true;
  asio::post(ends_->serving, [served = served_] {
    boost::system::error_code ignore;
    served->stream.socket().close(ignore);
  });
  served_->changed.wait(lock, [this] { return served_->ended; });
}

bool SessionClient::send(std::string_view bytes) {
  bool written = false;
  boost::system::error_code failed;
  asio::async_write(ends_->socket, asio::buffer(bytes.data(), bytes.size()),
                    [&](boost::system::error_code ec, std::size_t) {
                      written = true;
                      failed = ec;
                    });
  if (!ends_->run_until([&] { return written; }, Clock::now() + session_timeout)) {
    ADD_FAILURE() << "the server took no more bytes";
    ends_->socket.cancel();
    ends_->run_until([&] { return written; }, Clock::now() + session_timeout);
  }
  return !failed;
}

void SessionClient::settle() {
  const auto deadline = Clock::now() + session_timeout;
  for (;;) {
#ifdef __linux__
    // Bytes still in the client's send queue have not reached the server's
    // end: they count as not read.
    int unsent = 0;
    if (ends_->socket.is_open() &&
        ::ioctl(ends_->socket.native_handle(), SIOCOUTQNSD, &unsent) == 0 && unsent > 0 &&
        !ends_->eof) {
      if (Clock::now() >= deadline) break;
      ends_->pump(settle_interval);
      continue;
    }
#endif
    // Asked on the serving thread, which owns the stream.
    std::promise<std::size_t> unread;
    asio::post(ends_->serving, [&, served = served_] {
      boost::system::error_code ec;
      tcp::socket& socket = served->stream.socket();
      unread.set_value(socket.is_open() ? socket.available(ec) : 0);
    });
    std::future<std::size_t> answer = unread.get_future();
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ends_->pump(settle_interval);
      if (Clock::now() >= deadline) {
        ADD_FAILURE() << "the serving thread did not answer";
        answer.wait();
      }
    }
    if (answer.get() == 0) return;
    if (Clock::now() >= deadline) break;
    ends_->pump(settle_interval);
  }
  ADD_FAILURE() << "the session did not read what was sent";
}

Answer SessionClient::read_response(bool to_head) {
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(boost::none);
  parser.skip(to_head);
  parser.eager(true);
  boost::system::error_code ec;
  const auto parsed = [&] {
    while (!ends_->received.empty() && !parser.is_done()) {
      std::size_t n = parser.put(asio::buffer(ends_->received), ec);
      ends_->received.erase(0, n);
      if (ec == bhttp::error::need_more) {
        ec = {};
        if (n == 0) break;
      } else if (ec) {
        return true;
      }
    }
    return parser.is_done() || ends_->eof;
  };
  if (!ends_->run_until(parsed, Clock::now() + session_timeout)) {
    ADD_FAILURE() << "no whole response in time; received so far: " << ends_->received;
    return {};
  }
  if (!ec && !parser.is_done() && ends_->eof && parser.got_some()) {
    // A body that ends with the connection.
    parser.put_eof(ec);
  }
  if (ec || !parser.is_done()) {
    ADD_FAILURE() << "no whole response (" << (ec ? ec.message() : "closed")
                  << "); left: " << ends_->received;
    return {};
  }
  return parser.release();
}

bool SessionClient::read_until_close(std::chrono::milliseconds timeout) {
  if (!ends_->run_until([&] { return ends_->eof; }, Clock::now() + timeout)) return false;
  return ends_->received.empty();
}

const std::string& SessionClient::unread() const {
  return ends_->received;
}

std::string SessionClient::failure() const {
  std::lock_guard lock(served_->mutex);
  return served_->failure;
}

}  // namespace quillmere::test
