// The supervisor: a small program between the shell and the kernel (POSIX).
//
// It is a child subreaper, so whatever the kernel starts stays its descendant,
// whatever session or group that moves to, and the orphans come to it. When
// the shell ends in any way it kills every descendant, reaps them and exits;
// it learns of that end without polling: the read end of a pipe whose only
// writer is the shell reads as closed, and the shell's death sends it a
// signal as well. While the session runs it sleeps until something happens,
// and only reaps what ended. The shell asks it to end the tree by closing the
// pipe, and waits for it: it exits once nothing it started is left, or at a
// deadline against a tree that forks faster than it is ended. Its standard
// error is the shell's; the kernel's streams are all the null device.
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

// The signal the shell sends at its exit, after closing its pipe; any other
// signal that would end the supervisor ends the tree as well.
constexpr int kEndSignal = SIGTERM;

// The parent-death signal the shell's side sets, for a shell that ends while
// a fork of it still holds the pipe: it also wakes a supervisor that was
// stopped, which then ends the tree once its parent is no longer the shell.
constexpr int kParentDeathSignal = SIGCONT;

// The start report: fixed-size messages, each written whole. `Started`
// carries the kernel's process id, `Failed` the errno of the kernel's failed
// start (the fork, its set-up or its exec), `SetupFailed` the errno of the
// supervisor's own failed start. It ends when every writer is gone, that is
// once the kernel runs its program.
enum ReportKind : int { kStarted = 1, kFailed = 2, kSetupFailed = 3 };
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

// Whether the signal, whose default action would end the supervisor, ends
// the tree instead; the others are taken and let be.
bool ends_the_tree(int sig);

// How long the supervisor goes on ending a tree that keeps growing; the
// shell waits a little longer before it kills the supervisor.
constexpr long long kEndDeadlineMs = 2500;

// Ends every descendant as found (process_tree.hpp) and reaps them, round
// after round, until it has no child left or the deadline (now_ms()) has
// passed: as a child subreaper it adopts the children of each one it kills.
// The kernel (when > 0, unreaped) goes first. Without /proc only the
// kernel's process group can be reached. Answers how many children were
// left.
int end_descendants(pid_t kernel, long long deadline_ms);

// The supervisor's whole life on the two descriptors above; answers its
// exit status.
int run(int shell_link, int report_fd);

}  // namespace tw::supervisor
