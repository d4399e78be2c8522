// Ending a tree of processes as it is found (POSIX), for the supervisor and
// for the shell's second line behind it.
//
// Each process is stopped before its children are read and before it is
// killed: a stopped process cannot fork, so the children read are all it
// has, and a fork racing with the stop is undone by the kernel. The lists
// come from /proc/<pid>/task/<tid>/children, one small file per thread,
// never from a scan of all of /proc.
//
// Libc only, no C++ library: the supervisor stays small.
#pragma once

#include <sys/types.h>

namespace tw::supervisor {

// The /proc of this system; the tests point it elsewhere to play a system
// without one.
extern const char* proc_root;

// Whether this process's children can be listed.
bool children_listable();

// Calls `fn(pid, ctx)` for each child of `pid` (of every thread of it);
// answers how many there were, or -1 when they cannot be listed.
int for_each_child(pid_t pid, void (*fn)(pid_t, void*), void* ctx);

// Stops `root`, ends its descendants as found, then kills it. Any process
// it could not reach (a full list) is orphaned by the kill and comes to the
// nearest subreaper, which finds it on its next round.
void end_tree(pid_t root);

// Monotonic milliseconds.
long long now_ms();

}  // namespace tw::supervisor
