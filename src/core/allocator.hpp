// The allocator's footprint over a long run. glibc gives every thread that allocates an arena of
// its own (up to eight per core); memory freed in one arena serves no other thread, and each
// arena's free pages stay resident, so RSS creeps with the number of threads (I/O threads,
// lanes, the database's sockets moving between loops) rather than with the work.
#pragma once

namespace qel {

// Caps the arenas at `arenas`, unless the environment sets MALLOC_ARENA_MAX or the
// glibc.malloc.arena_max tunable (the operator's choice wins). Call before any thread starts.
void BoundAllocatorArenas(int arenas);
// The cap BoundAllocatorArenas uses for this machine: one arena per core (each I/O thread its
// own) plus the main one, 2 to 64. Fewer arenas than I/O threads made the threads queue on the
// arena locks: a request allocates beyond what the threads' caches (tcache) hold, and under load
// a quarter of the server's CPU went to malloc, free and the futex waits on their locks.
int DefaultArenaCap();
// Gives the free pages inside every arena back to the system; true when any was released.
bool TrimAllocator();

}  // namespace qel
