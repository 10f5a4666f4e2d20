#include "http/request_plan.hpp"

#include "http/form_boundary.hpp"
#include "http/framing.hpp"
#include "http/guards.hpp"
#include "http/mime_types.hpp"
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
    case Handler::serve_index:
      return {SendFixedPage{web::serve_index(site)}, keep_alive};
    case Handler::serve_stored_file:
      return {ServeStoredFile{target->origin_form}, keep_alive};
    case Handler::report:
      return {ServeInventory{}, keep_alive};
    case Handler::upload:
      return plan_upload(request, keep_alive);
  }
  return refusal(bhttp::status::internal_server_error, request);  // no such handler
}

}  // namespace quillmere::http
