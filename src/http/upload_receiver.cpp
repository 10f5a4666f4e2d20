#include "http/upload_receiver.hpp"

#include <cctype>

#include "http/body_source.hpp"
#include "http/responses.hpp"

namespace quillmere::http {
namespace {

// Whether what Beast holds unparsed begins with a complete last-chunk line
// ("0", maybe extensions, CRLF): then what it waits for is the trailer.
bool holds_last_chunk_line(std::string_view held) {
  if (held.starts_with("\r\n")) held.remove_prefix(2);  // the previous chunk's end
  const std::size_t zeros = held.find_first_not_of('0');
  if (zeros == 0 || zeros == std::string_view::npos) return false;
  if (std::isxdigit(static_cast<unsigned char>(held[zeros]))) return false;
  return held.find("\r\n", zeros) != std::string_view::npos;
}

// What a read that failed comes to.
ReceivedUpload read_failure(const boost::system::error_code& ec, const beast::flat_buffer& buffer) {
  const auto& framing = bhttp::make_error_code(bhttp::error::bad_chunk).category();
  if (ec == bhttp::error::buffer_overflow) {
    // A chunk line or a trailer that outgrows the read buffer never ends.
    std::string_view held(static_cast<const char*>(buffer.data().data()), buffer.size());
    return {holds_last_chunk_line(held) ? bhttp::status::request_header_fields_too_large
                                        : bhttp::status::bad_request,
            false,
            ec,
            {}};
  }
  // Broken framing (a bad chunk, say) still deserves an answer; a client
  // that left or went silent cannot get one.
  const bool framing_error = ec.category() == framing && ec != bhttp::error::partial_message &&
                             ec != bhttp::error::end_of_stream;
  return {bhttp::status::bad_request, !framing_error, ec, {}};
}

}  // namespace

ReceivedUpload refusal_for(upload::FormVerdict verdict) {
  using upload::FormVerdict;
  switch (verdict) {
    case FormVerdict::reading:
    case FormVerdict::complete:
      return {};
    case FormVerdict::no_files_field:
      return {bhttp::status::bad_request, false, {}, no_files_field_text};
    case FormVerdict::malformed:
    case FormVerdict::text_in_files:
      return {bhttp::status::bad_request, false, {}, {}};
    case FormVerdict::value_too_large:
    case FormVerdict::too_many_parts:
      return {bhttp::status::payload_too_large, false, {}, {}};
  }
  return {bhttp::status::bad_request, false, {}, {}};
}

asio::awaitable<ReceivedUpload> receive_upload(Stream& stream, beast::flat_buffer& buffer,
                                               RequestParser& parser,
                                               upload::IncomingUpload& incoming) {
  BodySource body(stream, buffer, parser);
  upload::FormVerdict verdict = upload::FormVerdict::reading;
  while (verdict == upload::FormVerdict::reading) {
    // No buffer is taken before there are bytes to put in it.
    if (!incoming.holds_room() && !body.done()) {
      if (const auto ec = co_await body.wait()) co_return read_failure(ec, buffer);
    }
    std::span<char> room = co_await incoming.room();
    BodyRead got;
    if (!body.done()) {
      // While others wait for a buffer, this one is given back as soon as
      // the socket has nothing more.
      const auto patience =
          incoming.others_waiting() ? std::chrono::milliseconds(0) : BodySource::quiet_after;
      got = co_await body.read(room.data(), room.size(), patience);
    }
    if (got.quiet) {
      verdict = co_await incoming.go_quiet();
      continue;
    }
    if (got.ec) co_return read_failure(got.ec, buffer);
    verdict = co_await incoming.arrived(got.bytes, body.done());
  }
  co_return refusal_for(verdict);
}

}  // namespace quillmere::http
