// Reading an upload form post: the body is streamed through the multipart
// parser and each file part of "files" into its own staged file, so memory
// stays bounded whatever the size or number of parts.
#pragma once

#include <string>
#include <vector>

#include "http/beast.hpp"
#include "web/upload.hpp"

namespace quillmere::http {

/// A received upload body, or why it was refused.
struct ReceivedUpload {
  bhttp::status refusal = bhttp::status::ok;  ///< ok when the body was accepted
  bool client_gone = false;          ///< the connection broke or stalled; nothing can be answered
  boost::system::error_code cause;   ///< why the body could not be read, when it could not
  std::vector<web::FilePart> files;  ///< the named file parts of "files", in request order
};

/// Reads the rest of the body of a request whose header `parser` has read.
asio::awaitable<ReceivedUpload> receive_upload(Stream& stream, beast::flat_buffer& buffer,
                                               RequestParser& parser, const std::string& boundary,
                                               const std::string& target_dir);

}  // namespace quillmere::http
