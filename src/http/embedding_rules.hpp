// What a page from another origin may do with the server's answers: nothing.
// A foreign page can point <script>, <link rel=stylesheet> and <iframe> at
// the server whatever it answers; nosniff keeps a file from being taken for
// another type, but a stored .js or .css is a script or style sheet, which
// the page could then run or apply and read back. Cross-Origin-Resource-Policy
// has the browser refuse such loads from every other origin, and no other
// page may frame an answer, so nobody can dress the upload form in a page of
// their own and have the person press its button. The person's own visits
// are same-origin and top-level, and are not affected.
#pragma once

#include <string_view>

#include "http/beast.hpp"

namespace quillmere::http {

/// Whether the answer is a stored file, which runs in an origin of its own.
enum class Sandbox { no, yes };

/// Sets the headers that keep every other origin from embedding the answer:
/// Cross-Origin-Resource-Policy, X-Frame-Options and a Content-Security-Policy
/// of frame-ancestors 'none', with the sandbox added when asked.
void forbid_embedding(bhttp::fields& header, Sandbox sandbox);

/// The same headers as forbid_embedding sets, as the lines of a header laid
/// out by hand, each ended by CRLF.
std::string_view embedding_header_lines(Sandbox sandbox);

}  // namespace quillmere::http
