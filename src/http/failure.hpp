// What a failure while handling a request comes to: a resource that ran out
// (memory, a thread, descriptors) is worth a 503, since the server may well
// answer again in a moment; anything else ends the connection.
#pragma once

#include <exception>
#include <string>

namespace quillmere::http {

/// Whether `failure` is memory, a thread or a descriptor that ran out.
bool is_out_of_resources(std::exception_ptr failure);

/// What `failure` says, for the console.
std::string failure_text(std::exception_ptr failure);

}  // namespace quillmere::http
