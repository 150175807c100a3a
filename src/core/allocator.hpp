// The allocator's footprint over a long run. glibc gives every thread that allocates an arena of
// its own (up to eight per core); memory freed in one arena serves no other thread, and each
// arena's free pages stay resident, so RSS creeps with the number of threads (I/O threads,
// lanes, the database's sockets moving between loops) rather than with the work.
#pragma once

namespace qel {

// Caps the arenas at `arenas`, unless the environment sets MALLOC_ARENA_MAX or the
// glibc.malloc.arena_max tunable (the operator's choice wins). Call before any thread starts.
void BoundAllocatorArenas(int arenas);
// The cap BoundAllocatorArenas uses for this machine: a quarter of the cores, 2 to 8. The
// threads' own caches (tcache) serve most allocations without the arena lock.
int DefaultArenaCap();
// Gives the free pages inside every arena back to the system; true when any was released.
bool TrimAllocator();

}  // namespace qel
