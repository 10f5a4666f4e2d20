// Deciding how a request is answered, before anything of it is read past the
// header or anything is written: the checks in their order (Host, then the
// route, then for a route that changes the folder the origin and the form's
// media type) and what each route's answer is made of. handlers.cpp carries
// a plan out on the connection. Kept apart, every rule here is tested by a
// plain call (tests/http/request_plan_test.cpp), with no socket in the way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http/beast.hpp"
#include "http/responses.hpp"
#include "http/route_table.hpp"
#include "web/site.hpp"

namespace quillmere::http {

/// What answers a route: the handler of that name (web::serve_index,
/// upload::upload, web::report), whose page handlers.cpp sends, or the
/// stored files.
enum class Handler {
  serve_index,        ///< GET /: the upload form page
  serve_stored_file,  ///< GET /uploads/...: a stored file
  upload,             ///< POST /upload: stores the form's files, answers the upload report page
  report,             ///< GET /report: the folder inventory page
};

/// The route table, in the order its routes are added. Only the upload reads
/// a body, and only it changes the folder.
inline constexpr std::array<Route<Handler>, 4> app{{
    {"GET", "/", false, Handler::serve_index, false, false},
    {"GET", "/uploads/", true, Handler::serve_stored_file, false, false},
    {"POST", "/upload", false, Handler::upload, true, true},
    {"GET", "/report", false, Handler::report, false, false},
}};

/// Send a page of the server's own that stays as it is for the life of the
/// process (the upload form), with its header laid out directly.
struct SendFixedPage {
  std::string_view page;  ///< held by the site
};

/// Open the stored file the target names and answer with stored_file_answer
/// (stored_file_answer.hpp), or 404 when there is none.
struct ServeStoredFile {
  std::string target;  ///< the request target in origin form
};
/// Gather the folder inventory off the serving thread, then send its page
/// as it is rendered (when it cannot be gathered: 503 if a resource ran out,
/// 500 otherwise).
struct ServeInventory {};
/// Read the body as the upload form, then answer the report page.
struct ReadUpload {
  std::string boundary;        ///< of the multipart/form-data body
  bool send_continue = false;  ///< the client waits for "100 Continue" before the body
};

/// How one request is answered: a reply decided whole, or the work that
/// leads to one.
struct Plan {
  std::variant<TextResponse, SendFixedPage, ServeStoredFile, ServeInventory, ReadUpload> action;
  /// Whether the connection may serve another request after this one.
  bool keep_alive = true;
};

/// True when the header announces a body: a length above 0, or chunks.
bool announces_body(const RequestParser& parser);

/// The plan for a request whose header has been read. `has_body`: the header
/// announces one (announces_body); `keep_alive`: whether the
/// server would keep the connection (false once it stops).
Plan plan_request(const Request& request, bool has_body, const web::Site& site, bool keep_alive);

}  // namespace quillmere::http
