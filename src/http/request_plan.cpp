#include "http/request_plan.hpp"

#include "http/framing.hpp"
#include "http/guards.hpp"
#include "http/mime_types.hpp"
#include "http/multipart_parser.hpp"
#include "http/request_target.hpp"
#include "web/index_page.hpp"

namespace quillmere::http {
namespace {

// Every Transfer-Encoding field's values, joined as one list.
std::string transfer_codings(const Request& request) {
  std::string codings;
  auto [it, end] = request.equal_range(bhttp::field::transfer_encoding);
  for (; it != end; ++it) {
    if (!codings.empty()) codings += ", ";
    codings += it->value();
  }
  return codings;
}

std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find('?'));
}

// A request refused before its body: the connection closes, since whatever
// body follows is left unread.
Plan refusal(bhttp::status status, const Request& request) {
  return {stock_reply(status, request, false), false};
}

// Cross-site form defence for a route that changes the folder; `host` is the
// authority the request names.
bool origin_passes(const Request& request, std::string_view host) {
  return check_origin(request[bhttp::field::sec_fetch_site],
                      request.count(bhttp::field::sec_fetch_site) > 0,
                      request[bhttp::field::origin], request.count(bhttp::field::origin) > 0,
                      host) == Verdict::pass;
}

// The form's media type names the boundary of its parts; only once it is
// known may the client be told to send the body.
Plan plan_upload(const Request& request, bool keep_alive) {
  std::optional<std::string> boundary = form_boundary(request[bhttp::field::content_type]);
  if (!boundary) return refusal(bhttp::status::bad_request, request);
  const bool send_continue = wants_continue(request[bhttp::field::expect], request.version());
  return {ReadUpload{std::move(*boundary), send_continue}, keep_alive};
}

}  // namespace

bool announces_body(const RequestParser& parser) {
  return parser.chunked() || (parser.content_length() && *parser.content_length() > 0);
}

Plan plan_request(const Request& request, bool has_body, const web::Site& site, bool keep_alive) {
  const std::optional<RequestTarget> target = read_request_target(request.target());
  if (!target) return refusal(bhttp::status::bad_request, request);
  const std::string_view authority = target->authority
                                         ? std::string_view(*target->authority)
                                         : std::string_view(request[bhttp::field::host]);
  Verdict host =
      check_host(request[bhttp::field::host], request.count(bhttp::field::host), request.version());
  // An absolute form's own authority takes the place of the Host field's
  // value, which must still be there, once, as on any request.
  if (target->authority && host != Verdict::bad_request)
    host = check_host(authority, 1, request.version());
  if (host == Verdict::bad_request) return refusal(bhttp::status::bad_request, request);
  if (host == Verdict::forbidden) return refusal(bhttp::status::forbidden, request);
  // A body that cannot be read leaves no telling where the next request
  // starts: these refusals close the connection.
  switch (check_transfer_coding(transfer_codings(request))) {
    case Framing::readable:
      break;
    case Framing::bad_request:
      return refusal(bhttp::status::bad_request, request);
    case Framing::not_implemented:
      return refusal(bhttp::status::not_implemented, request);
  }

  RouteMatch<Handler> match =
      match_route(app, request.method_string(), path_of(target->origin_form));
  // A body no route reads is left unread, so the connection cannot be reused.
  if (has_body && !(match.route && match.route->reads_body)) keep_alive = false;
  if (!match.route) {
    const bool known_path = !match.allow.empty();
    TextResponse res =
        stock_reply(known_path ? bhttp::status::method_not_allowed : bhttp::status::not_found,
                    request, keep_alive);
    if (known_path) res.set(bhttp::field::allow, match.allow);
    return {std::move(res), keep_alive};
  }
  const Route<Handler>& route = *match.route;
  // Another site's page learns nothing more of the server than that it is refused.
  if (route.origin_guarded && !origin_passes(request, authority)) {
    return refusal(bhttp::status::forbidden, request);
  }
  switch (route.handler) {
    case Handler::serve_index_page:
      return {html_reply(web::serve_index(site), request, keep_alive), keep_alive};
    case Handler::serve_stored_file:
      return {ServeStoredFile{target->origin_form}, keep_alive};
    case Handler::serve_inventory:
      return {ServeInventory{}, keep_alive};
    case Handler::receive_upload_form:
      return plan_upload(request, keep_alive);
  }
  return refusal(bhttp::status::internal_server_error, request);  // no such handler
}

FileAnswer stored_file_answer(const Request& request, const StoredFileFacts& file,
                              bool keep_alive) {
  const std::uint64_t size = file.stamp.size;
  const std::string etag = make_etag(file.stamp);
  const std::time_t mtime = static_cast<std::time_t>(file.stamp.mtime_ns / 1'000'000'000);
  FileAnswer answer{{bhttp::status::ok, request.version()}, 0, size};
  auto& res = answer.header;
  res.keep_alive(keep_alive && request.keep_alive());
  res.set(bhttp::field::etag, etag);
  res.set(bhttp::field::last_modified, http_date(mtime));
  res.set(bhttp::field::accept_ranges, "bytes");
  res.set("X-Content-Type-Options", "nosniff");
  // A stored page must not act as one of the server's own: sandboxed, it gets
  // an opaque origin and so cannot post uploads as if from the form.
  res.set("Content-Security-Policy", "sandbox");

  if (not_modified(request[bhttp::field::if_none_match], request[bhttp::field::if_modified_since],
                   etag, mtime)) {
    res.result(bhttp::status::not_modified);
    answer.length = 0;
    return answer;
  }
  RangeDecision range = decide_range(request[bhttp::field::range], request[bhttp::field::if_range],
                                     etag, mtime, size);
  res.set(bhttp::field::content_type, mime_type(file.relative));
  if (range.kind == RangeDecision::unsatisfiable) {
    res.result(bhttp::status::range_not_satisfiable);
    res.set(bhttp::field::content_range, "bytes */" + std::to_string(size));
    res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
    answer.length = 0;
  } else if (range.kind == RangeDecision::partial) {
    res.result(bhttp::status::partial_content);
    res.set(bhttp::field::content_range, "bytes " + std::to_string(range.first) + "-" +
                                             std::to_string(range.last) + "/" +
                                             std::to_string(size));
    answer.first = range.first;
    answer.length = range.last - range.first + 1;
  }
  res.content_length(answer.length);
  if (request.method() == bhttp::verb::head) answer.length = 0;
  return answer;
}

}  // namespace quillmere::http
