/*
 * Rethrows a captured exception so that the catch clauses can tell its type, either to recognise
 * exhausted resources or to get its text.
 */
#include "http/failure.hpp"

#include <boost/system/system_error.hpp>

#include <new>
#include <system_error>

namespace quillmere::http {
namespace {

// A thread that cannot be started reports resource_unavailable_try_again.
bool is_resource_error(const std::error_code& ec) {
  return ec == std::errc::not_enough_memory || ec == std::errc::resource_unavailable_try_again ||
         ec == std::errc::too_many_files_open || ec == std::errc::too_many_files_open_in_system ||
         ec == std::errc::no_buffer_space;
}

}  // namespace

// `failure` must not be null: rethrowing a null pointer is undefined.
bool is_out_of_resources(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const boost::system::system_error& e) {
    // Converted to a standard code so that one test serves both libraries.
    return is_resource_error(std::error_code(e.code()));
  } catch (const std::system_error& e) {
    return is_resource_error(e.code());
  } catch (...) {
    return false;
  }
}

std::string failure_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    // Something thrown that is not a std::exception has no what().
    return "an unknown error";
  }
}

}  // namespace quillmere::http
