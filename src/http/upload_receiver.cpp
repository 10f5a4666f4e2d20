#include "http/upload_receiver.hpp"

#include <cctype>
#include <cstring>
#include <vector>

#include "http/body_source.hpp"
#include "http/multipart_parser.hpp"

namespace quillmere::http {
namespace {

// A plain text field is held nowhere, but one this large is no form value.
constexpr std::size_t max_text_value_bytes = 1024 * 1024;

constexpr std::string_view files_field = "files";

// What the parts of the body come to, as the multipart parser finds them: the
// checks of the form are made here, the disk work is only described.
struct PartSink {
  upload::DiskSteps steps;  ///< for the receive buffer being parsed
  bool in_file = false;     ///< inside a file part of "files" with a name
  bool in_text_part = false;
  std::size_t text_bytes = 0;            ///< of the current plain text part
  std::optional<bhttp::status> refusal;  ///< set once the body is refused
  bool saw_file_part = false;            ///< "files" held at least one file part
  std::uint64_t bookkeeping = 0;         ///< what the named parts so far cost until the answer

  void begin(const PartHeader& header) {
    in_file = false;
    in_text_part = !header.has_filename;
    text_bytes = 0;
    if (header.name != files_field) return;
    if (!header.has_filename) {
      refusal = bhttp::status::bad_request;  // "files" must hold files
      return;
    }
    saw_file_part = true;
    if (header.filename.empty()) return;  // no file chosen: nothing to keep
    // Counted here, before the part reaches the disk: a request that would
    // hold too much for its parts is refused before it takes the memory.
    bookkeeping += upload::part_bookkeeping_bytes(header.filename);
    if (bookkeeping > upload::max_part_bookkeeping_bytes) {
      refusal = bhttp::status::payload_too_large;
      return;
    }
    steps.begin(header.filename);
    in_file = true;
  }

  void data(std::string_view bytes) {
    if (in_text_part) {
      text_bytes += bytes.size();
      if (text_bytes > max_text_value_bytes) refusal = bhttp::status::payload_too_large;
      return;
    }
    if (in_file) steps.data(bytes);
  }

  void end() {
    if (in_file) steps.end();
    in_file = false;
  }
};

// Feeds what `input` holds to the parser; returns how much of it was used.
std::size_t feed(MultipartParser& parser, PartSink& sink, std::string_view input, bool& done) {
  std::size_t used = 0;
  while (!sink.refusal) {
    MultipartParser::Step step = parser.parse(input.substr(used));
    used += step.consumed;
    switch (step.status) {
      case MultipartParser::Status::need_more:
        return used;
      case MultipartParser::Status::part_begin:
        sink.begin(parser.header());
        break;
      case MultipartParser::Status::part_data:
        sink.data(step.data);
        break;
      case MultipartParser::Status::part_end:
        sink.end();
        break;
      case MultipartParser::Status::done:
        done = true;
        return input.size();
      case MultipartParser::Status::bad:
        sink.refusal = bhttp::status::bad_request;
        break;
    }
  }
  return used;
}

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
            false, ec};
  }
  // Broken framing (a bad chunk, say) still deserves an answer; a client
  // that left or went silent cannot get one.
  const bool framing_error = ec.category() == framing && ec != bhttp::error::partial_message &&
                             ec != bhttp::error::end_of_stream;
  return {bhttp::status::bad_request, !framing_error, ec};
}

}  // namespace

asio::awaitable<ReceivedUpload> receive_upload(Stream& stream, beast::flat_buffer& buffer,
                                               RequestParser& parser, const std::string& boundary,
                                               upload::Upload& upload) {
  BodySource body(stream, buffer, parser);
  MultipartParser multipart(boundary);
  PartSink sink;
  bool done = false;
  char* current = co_await upload.take_buffer();
  std::size_t held = 0;  // bytes at the start of current
  constexpr std::size_t size = upload::Upload::buffer_bytes;
  while (!body.done()) {
    while (held < size && !body.done()) {
      BodyRead got = co_await body.read(current + held, size - held);
      held += got.bytes;
      if (got.ec) co_return read_failure(got.ec, buffer);
    }
    std::size_t used = feed(multipart, sink, std::string_view(current, held), done);
    if (sink.refusal) co_return ReceivedUpload{sink.refusal, false, {}};
    if (used == 0 && held == size) co_return ReceivedUpload{bhttp::status::bad_request, false, {}};
    char* next = current;
    if (!sink.steps.empty()) {
      upload.hand_over(current, std::move(sink.steps));
      sink.steps.clear();
      if (body.done()) break;
      next = co_await upload.take_buffer();
    }
    // The unparsed end may begin a delimiter: it goes first into the next read.
    std::memmove(next, current + used, held - used);
    held -= used;
    current = next;
  }
  if (!done) co_return ReceivedUpload{bhttp::status::bad_request, false, {}};  // cut short
  if (!sink.saw_file_part) co_return ReceivedUpload{bhttp::status::bad_request, false, {}, true};
  co_return ReceivedUpload{};
}

}  // namespace quillmere::http
