// One connection: requests read one after another, each answered whole.
#pragma once

#include <memory>

#include "http/beast.hpp"
#include "web/site.hpp"

namespace quillmere::http {

class Connections;

/// Serves requests on one accepted connection until it closes, times out or
/// the server stops.
asio::awaitable<void> run_session(asio::ip::tcp::socket socket, const web::Site& site,
                                  Connections& connections);

}  // namespace quillmere::http
