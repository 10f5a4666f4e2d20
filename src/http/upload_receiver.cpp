#include "http/upload_receiver.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/read.hpp>

#include <cstring>
#include <memory>

#include "http/multipart_parser.hpp"

namespace quillmere::http {
namespace {

// Body bytes are gathered in chunks this large before they reach the parser
// and the disk: big enough for few, large writes.
constexpr std::size_t receive_chunk_bytes = 512 * 1024;
// A body that sends nothing for this long is abandoned.
constexpr auto body_idle_timeout = std::chrono::seconds(60);
// A plain text field is held nowhere, but one this large is no form value.
constexpr std::size_t max_text_value_bytes = 1024 * 1024;

constexpr std::string_view files_field = "files";

// Where the parts of the body go as the multipart parser finds them.
struct PartSink {
  const std::string& target_dir;
  std::vector<web::FilePart> files;
  web::FilePart* current_file = nullptr;  ///< a file part of "files" with a name
  std::size_t text_bytes = 0;             ///< of the current plain text part
  bool in_text_part = false;
  bhttp::status refusal = bhttp::status::ok;
  bool saw_file_part = false;  ///< "files" held at least one file part

  void begin(const PartHeader& header) {
    current_file = nullptr;
    in_text_part = !header.has_filename;
    text_bytes = 0;
    if (header.name != files_field) return;
    if (!header.has_filename) {
      refusal = bhttp::status::bad_request;  // "files" must hold files
      return;
    }
    saw_file_part = true;
    if (header.filename.empty()) return;  // no file chosen: nothing to keep
    web::FilePart& part = files.emplace_back();
    part.filename = header.filename;
    std::error_code ec;
    platform::StagedFile staged = platform::StagedFile::create(target_dir, ec);
    if (ec) {
      part.error = ec;
    } else {
      part.content.emplace(std::move(staged));
    }
    current_file = &part;
  }

  void data(std::string_view bytes) {
    if (in_text_part) {
      text_bytes += bytes.size();
      if (text_bytes > max_text_value_bytes) refusal = bhttp::status::payload_too_large;
      return;
    }
    if (!current_file || !current_file->content) return;
    if (std::error_code ec = current_file->content->write(bytes)) {
      current_file->error = ec;
      current_file->content.reset();  // its data is lost; the part will fail
    }
  }
};

bool is_framing_error(const boost::system::error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_chunk).category() &&
         ec != bhttp::error::partial_message && ec != bhttp::error::end_of_stream;
}

// Feeds what `input` holds to the parser; returns how much of it was used.
std::size_t feed(MultipartParser& parser, PartSink& sink, std::string_view input, bool& done) {
  std::size_t used = 0;
  while (sink.refusal == bhttp::status::ok) {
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
        sink.current_file = nullptr;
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

}  // namespace

asio::awaitable<ReceivedUpload> receive_upload(Stream& stream, beast::flat_buffer& buffer,
                                               RequestParser& parser, const std::string& boundary,
                                               const std::string& target_dir) {
  auto chunk = std::make_unique<char[]>(receive_chunk_bytes);
  std::size_t held = 0;  // unconsumed bytes at the start of chunk
  MultipartParser multipart(boundary);
  PartSink sink{target_dir, {}};
  ReceivedUpload result;
  bool done = false;

  while (!parser.is_done() && sink.refusal == bhttp::status::ok) {
    auto& body = parser.get().body();
    body.data = chunk.get() + held;
    body.size = receive_chunk_bytes - held;
    body.more = true;
    stream.expires_after(body_idle_timeout);
    auto [ec, n] = co_await bhttp::async_read_some(stream, buffer, parser, use_tuple);
    if (ec && ec != bhttp::error::need_buffer) {
      // Broken framing (a bad chunk, say) still deserves an answer; a client
      // that left or went silent cannot get one.
      result.client_gone = !is_framing_error(ec);
      result.refusal = bhttp::status::bad_request;
      co_return result;
    }
    held = receive_chunk_bytes - body.size;
    std::size_t used = feed(multipart, sink, std::string_view(chunk.get(), held), done);
    std::memmove(chunk.get(), chunk.get() + used, held - used);
    held -= used;
    if (held == receive_chunk_bytes) sink.refusal = bhttp::status::bad_request;
  }
  stream.expires_never();

  result.refusal = sink.refusal;
  if (result.refusal == bhttp::status::ok && (!done || !sink.saw_file_part)) {
    result.refusal = bhttp::status::bad_request;  // cut short, or no file in "files"
  }
  if (result.refusal == bhttp::status::ok) result.files = std::move(sink.files);
  co_return result;
}

}  // namespace quillmere::http
