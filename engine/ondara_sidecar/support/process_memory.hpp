#pragma once
// The allocator settings of the engine process, set once at start before any thread exists.

#include <malloc.h>

namespace ondara::sidecar::process_memory {

// Audio buffers of a few hundred KiB pass between many handler threads; with an arena per
// thread glibc keeps the freed space of each, and the process grew by ~0.7 MB per request, so
// the threads share a bounded set of arenas. Sixteen, not fewer: with two, 32 busy HTTP workers
// queued for the two arena locks on most allocations, SQLite's included, and /health (whose job
// read is serialised) lost a quarter of its throughput to waits inside that read. The trim
// threshold is fixed at 1 MiB: at the default (128 KiB, raised by glibc as large blocks come and
// go) a worker's arena gave back and faulted in again ~44 KiB on nearly every SQLite write
// transaction (a madvise and a few page faults per job update).
inline void configure_allocator() {
  ::mallopt(M_ARENA_MAX, 16);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 20);
}

}  // namespace ondara::sidecar::process_memory
