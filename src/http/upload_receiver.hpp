// Reading an upload form post. The body is read in large reads straight into
// the upload's receive buffers, parsed there by the multipart parser, and
// each stretch is handed to the upload with what was found in it, to be
// written to staged files while the next stretch arrives. Memory stays bounded (a few buffers per
// upload) whatever the size or number of parts, and the disk never holds up the socket or other
// connections.
#pragma once

#include <optional>
#include <string>

#include "http/beast.hpp"
#include "upload/upload.hpp"

namespace quillmere::http {

/// Whether a received upload body was accepted.
struct ReceivedUpload {
  std::optional<bhttp::status> refusal;  ///< why the body was refused; none when it was accepted
  bool client_gone = false;         ///< the connection broke or stalled; nothing can be answered
  boost::system::error_code cause;  ///< why the body could not be read, when it could not
  bool no_files_field = false;      ///< a whole form without the field "files"
};

/// Reads the rest of the body of a request whose header `parser` has read,
/// handing its file parts to `upload` to be staged. The upload's disk work
/// may still be going on when this returns: later work runs after it.
asio::awaitable<ReceivedUpload> receive_upload(Stream& stream, beast::flat_buffer& buffer,
                                               RequestParser& parser, const std::string& boundary,
                                               upload::Upload& upload);

}  // namespace quillmere::http
