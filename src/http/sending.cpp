#include "http/sending.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/optional.hpp>

#include <array>

#include "http/embedding_rules.hpp"

namespace quillmere::http {
namespace {

// A client that takes in no part of an answer for this long is dropped.
constexpr auto send_timeout = std::chrono::seconds(60);
// A streamed page is sent in pieces of about this size: few writes, little
// memory.
constexpr std::size_t page_piece_bytes = 64 * 1024;

// A body that is a page built while it is sent. One piece is kept ahead, so
// that the last one goes out together with the end of the chunks: a lone
// small write at the end would wait for the client's delayed acknowledgement.
struct PageStreamBody {
  struct value_type {
    web::ListPageStream* page = nullptr;
  };

  class writer {
   public:
    using const_buffers_type = asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(bhttp::header<isRequest, Fields>&, value_type& body) : page_(*body.page) {}

    void init(boost::system::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::system::error_code& ec) {
      ec = {};
      if (!primed_) {
        more_ = page_.next(ahead_, page_piece_bytes);
        primed_ = true;
      }
      if (!more_) return boost::none;
      sending_.swap(ahead_);
      ahead_.clear();
      more_ = page_.next(ahead_, page_piece_bytes);
      return std::make_pair(const_buffers_type(sending_.data(), sending_.size()), more_);
    }

   private:
    web::ListPageStream& page_;
    std::string sending_;  ///< must stay valid until the next call
    std::string ahead_;
    bool primed_ = false;
    bool more_ = false;
  };
};

}  // namespace

// Beast's serializer walks a header field by field and buffer by buffer; for
// answers this small the walk cost more than the rest of the request. The
// header is laid out once instead, and goes with the body in one write.
std::string header_text(const bhttp::response_header<>& header) {
  std::string text;
  text.reserve(256);
  text += "HTTP/";
  text += static_cast<char>('0' + header.version() / 10);
  text += '.';
  text += static_cast<char>('0' + header.version() % 10);
  text += ' ';
  text += std::to_string(header.result_int());
  text += ' ';
  text += header.reason();
  text += "\r\n";
  for (const auto& field : header) {
    text += field.name_string();
    text += ": ";
    text += field.value();
    text += "\r\n";
  }
  text += "\r\n";
  return text;
}

namespace {

// Writes a header and its body in one write; `sent` as the answer says.
asio::awaitable<SentSummary> send_whole(Stream& stream, SentSummary sent, std::string_view head,
                                        std::string_view body) {
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(body)};
  stream.expires_after(send_timeout);
  auto [ec, n] = co_await asio::async_write(stream, buffers, use_tuple);
  sent.bytes = n;
  if (ec) sent.keep_alive = false;
  co_return sent;
}

}  // namespace

asio::awaitable<SentSummary> send_response(Stream& stream, TextResponse response) {
  const std::string head = header_text(response.base());
  const SentSummary answer{response.result_int(), 0, response.keep_alive()};
  co_return co_await send_whole(stream, answer, head, response.body());
}

asio::awaitable<SentSummary> send_fixed_page(Stream& stream, std::string_view page,
                                             const Request& request, bool keep_alive) {
  keep_alive = keep_alive && request.keep_alive();
  const std::string head = html_page_head(page.size(), request.version(), keep_alive);
  if (request.method() == bhttp::verb::head) page = {};
  const SentSummary answer{200, 0, keep_alive};
  co_return co_await send_whole(stream, answer, head, page);
}

// A page's size is not known ahead: Beast's serializer frames its pieces as
// chunks, or, to HTTP/1.0, sends them as they come.
asio::awaitable<SentSummary> send_page_stream(Stream& stream, web::ListPageStream& page,
                                              const Request& request, bool keep_alive) {
  const bool chunked = request.version() >= 11;
  bhttp::response<PageStreamBody> res{bhttp::status::ok, request.version()};
  res.set(bhttp::field::content_type, "text/html; charset=utf-8");
  res.set(bhttp::field::cache_control, "no-store");
  forbid_embedding(res, Sandbox::no);
  res.keep_alive(chunked && keep_alive && request.keep_alive());
  if (chunked) res.chunked(true);
  if (!chunked) res.set(bhttp::field::connection, "close");  // the close ends the page
  res.body().page = &page;
  SentSummary sent{200, 0, res.keep_alive()};
  bhttp::response_serializer<PageStreamBody> serializer{res};
  while (!serializer.is_done()) {
    stream.expires_after(send_timeout);
    auto [ec, n] = co_await bhttp::async_write_some(stream, serializer, use_tuple);
    sent.bytes += n;
    if (ec) {
      sent.keep_alive = false;
      break;
    }
  }
  co_return sent;
}

}  // namespace quillmere::http
