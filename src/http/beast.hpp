// The Beast and Asio types the HTTP layer is written in. Asio and Beast are
// compiled separately (cmake/boost_impl.cpp), so including this stays cheap.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace quillmere::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

/// Completion token for awaited operations: the error comes back as a value
/// beside the result instead of as an exception.
inline constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

using Stream = beast::tcp_stream;
/// Requests are parsed header first; the body, if read at all, is read in
/// chunks into a buffer of the caller's.
using RequestParser = bhttp::request_parser<bhttp::buffer_body>;
using Request = bhttp::request<bhttp::buffer_body>;

}  // namespace quillmere::http
