// A core file reaching up: the one include the rule must refuse.
#include "high/high.hpp"
