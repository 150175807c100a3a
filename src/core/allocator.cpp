/*
 * Limits glibc malloc's arenas with mallopt, deferring to environment settings, and hands free
 * pages back on request.
 */
#include "core/allocator.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace qel {
namespace {

bool operatorChoseArenas() {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return true;
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables != nullptr &&
         std::string_view(tunables).find("glibc.malloc.arena_max") != std::string_view::npos;
}

}  // namespace

int DefaultArenaCap() {
  // hardware_concurrency may return 0 when the count is unknown: 1 is then raised to 2, while 8
  // cores give 9.
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores + 1, 2, 64);
}

void BoundAllocatorArenas(int arenas) {
  if (arenas <= 0 || operatorChoseArenas()) return;
  mallopt(M_ARENA_MAX, arenas);
}

bool TrimAllocator() { return malloc_trim(0) != 0; }

}  // namespace qel
