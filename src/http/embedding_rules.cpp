#include "http/embedding_rules.hpp"

namespace quillmere::http {

void forbid_embedding(bhttp::fields& header, Sandbox sandbox) {
  header.set("Cross-Origin-Resource-Policy", "same-origin");
  header.set("X-Frame-Options", "DENY");
  // One policy header, so that both directives are one policy; a stored page
  // is also sandboxed, so that it cannot act as one of the server's own pages
  // (its opaque origin cannot post uploads as if from the form).
  header.set("Content-Security-Policy", sandbox == Sandbox::yes ? "sandbox; frame-ancestors 'none'"
                                                                : "frame-ancestors 'none'");
}

}  // namespace quillmere::http
