#include "low/low.hpp"
#include "core/a.hpp"
