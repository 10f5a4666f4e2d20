// Incremental parser for multipart/form-data request bodies (RFC 7578, with
// the HTML standard's form encoding: file names arrive as sent, backslashes
// literal, and of percent escapes only the "%22", "%0D" and "%0A" that browsers
// write for a quote, CR and LF are undone). It is pull-style: each call to parse() looks
// at the unconsumed input and reports one event together with how many bytes
// it used. Part content is never copied: part_data hands back a view into the
// caller's input. Bytes that might begin a delimiter are left unconsumed, so the
// caller passes them again followed by more input. Part headers are the only
// bytes the parser keeps, and they are limited in size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::upload {

/// What one part's Content-Disposition header says about it.
struct PartHeader {
  std::string name;           ///< form field name
  std::string filename;       ///< client file name, form escapes undone, made valid UTF-8
  bool has_filename = false;  ///< a filename parameter was present, even an empty one
};

/// One body's parser, fed its bytes as they arrive.
class MultipartParser {
 public:
  /// Part headers beyond this size are refused: a header block is the only
  /// thing the parser buffers, so this bounds its memory.
  static constexpr std::size_t max_header_bytes = 16 * 1024;

  /// What one call to parse() found.
  enum class Status {
    need_more,   ///< everything usable was consumed; call again with more input
    part_begin,  ///< a part's headers were read; see header()
    part_data,   ///< `data` holds the next bytes of the current part's content
    part_end,    ///< the current part's content is complete
    done,        ///< the closing delimiter was read; the rest is epilogue
    bad,         ///< the body is malformed; see error()
  };

  /// One event and the input it used.
  struct Step {
    Status status;
    std::size_t consumed;   ///< bytes of the input used by this step
    std::string_view data;  ///< for part_data: a view into the input
  };

  /// A parser of a body whose parts `boundary` delimits (a valid one, as
  /// http/form_boundary.hpp reads it).
  explicit MultipartParser(std::string_view boundary);

  /// Reports the next event found at the start of `input`. After `done` or
  /// `bad` every further call repeats that status and consumes everything.
  Step parse(std::string_view input);

  /// The headers of the current part; valid from part_begin on.
  const PartHeader& header() const { return header_; }

  /// Why the body was judged malformed.
  std::string_view error() const { return error_; }

 private:
  enum class State {
    start,           // body start: "--boundary" may come without a CRLF before it
    preamble,        // skipping text before the first delimiter
    delimiter_line,  // after "--boundary": "--", padding or CRLF
    padding,         // inside transport padding, before the CRLF
    delimiter_lf,    // the delimiter line's CR was read
    closing_dash,    // the first '-' of the closing "--" was read
    headers,         // collecting a part's header block
    content,         // inside a part's content
    done,
    bad,
  };

  // Room for the delimiter line's CRLF, kept in front of the block so that one
  // search for CRLF CRLF also finds an empty block.
  static constexpr std::size_t header_buffer_limit = max_header_bytes + 2;

  Step fail(const char* why, std::string_view input);
  Step read_headers(std::string_view input, std::size_t used);
  Step content_step(std::string_view rest, std::size_t used, std::size_t at) const;
  std::size_t delimiter_tail(std::string_view input) const;

  std::string delimiter_;  // CRLF "--" boundary
  std::string header_buffer_;
  State state_ = State::start;
  bool in_part_ = false;
  PartHeader header_;
  std::string error_;
};

}  // namespace quillmere::upload
