// Reading an upload form post's body into the upload. The body is read in
// large reads straight into the room the upload lends, and the upload is
// told how much arrived; what the form comes to is the upload's verdict,
// mapped here to the status it is answered with.
#pragma once

#include <optional>
#include <string_view>

#include "http/beast.hpp"
#include "upload/incoming_upload.hpp"

namespace quillmere::http {

/// Whether a received upload body was accepted.
struct ReceivedUpload {
  std::optional<bhttp::status> refusal;  ///< why the body was refused; none when it was accepted
  bool client_gone = false;         ///< the connection broke or stalled; nothing can be answered
  boost::system::error_code cause;  ///< why the body could not be read, when it could not
  std::string_view refusal_text;    ///< the refusal's own body text, if it has one
};

/// The status a form that is not `reading` or `complete` is refused with,
/// and the text its answer says, if any.
ReceivedUpload refusal_for(upload::FormVerdict verdict);

/// Reads the rest of the body of a request whose header `parser` has read
/// into `incoming`, to be staged. The upload's disk work may still be going
/// on when this returns: later work runs after it.
asio::awaitable<ReceivedUpload> receive_upload(Stream& stream, beast::flat_buffer& buffer,
                                               RequestParser& parser,
                                               upload::IncomingUpload& incoming);

}  // namespace quillmere::http
