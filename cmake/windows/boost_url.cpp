// Boost.URL compiled into the Windows build from its own sources (Debian
// ships it compiled for Linux only).
#include <boost/url/src.hpp>
