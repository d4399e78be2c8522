// The supervisor: a small program between the shell and the kernel (POSIX).
//
// It is a child subreaper, so whatever the kernel starts stays its descendant,
// whatever session or group that moves to, and the orphans come to it. When
// the shell ends in any way it kills every descendant, reaps them and exits;
// it learns of that end without polling: the read end of a pipe whose only
// writer is the shell reads as closed, and the shell's death sends it a
// signal as well. While the session runs it sleeps until something happens,
// and only reaps what ended. The shell asks it to end the tree by closing the
// pipe, and waits for it: it exits once nothing it started is left.
//
// Libc only, no C++ library: it stays a few hundred kilobytes.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>

namespace tw::supervisor {

// The descriptors the shell hands over: the read end of its pipe and the
// write end of the start report.
constexpr int kShellLink = 3;
constexpr int kReportFd = 4;

// The parent-death signal the shell's side sets; the supervisor also ends
// the tree when anyone else sends it.
constexpr int kEndSignal = SIGTERM;

// The start report: fixed-size messages, each written whole. `Started`
// carries the kernel's process id, `Failed` the errno of the failed step (the
// supervisor's own start, the fork or the kernel's set-up and exec). It ends
// when every writer is gone, that is once the kernel runs its program.
enum ReportKind : int { kStarted = 1, kFailed = 2 };
struct Report {
  int kind;
  int value;
};

// The start request, written by the shell down its pipe before anything
// else: the number of fields that follow, in decimal, then the working
// directory, the program and its argument list; each field ends with a NUL.
// The environment is the supervisor's own, which the shell sets up.
struct Request {
  static constexpr int kMaxArgs = 32;
  const char* dir;
  const char* program;
  char* argv[kMaxArgs + 1];
};

// Parses a request out of `buf[0, len)`, pointing into it. Answers the bytes
// it took when whole, 0 when more bytes are needed, -1 when malformed.
long parse_request(char* buf, std::size_t len, Request* out);

// Closes every descriptor from `first` up but `keep` (none when below
// `first`); async-signal-safe, for a forked child.
void close_descriptors_from(int first, int keep);

// Up to `cap` children of `parent`, by the parent links in /proc; stops
// early at `cap`.
int children_of(pid_t parent, pid_t* out, int cap);

// Reaps this process's children that have ended, all but `keep`.
void reap_ended_children(pid_t keep);

// Kills this process's children, reaps them, and repeats until it has none:
// as a child subreaper it adopts the children of each one it kills, so this
// ends every descendant. Only its own unreaped children are signalled, whose
// ids no other process can hold meanwhile.
void end_descendants();

// The supervisor's whole life on the two descriptors above; answers its
// exit status.
int run(int shell_link, int report_fd);

}  // namespace tw::supervisor
