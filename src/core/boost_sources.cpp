// Boost.JSON and Boost.URL compiled into the program (Debian ships them header-only).
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
