// The supervisor's process entry: the shell starts it with its pipe and the
// start report on the descriptors that supervisor.hpp names.
#include "supervisor.hpp"

int main() { return tw::supervisor::run(tw::supervisor::kShellLink, tw::supervisor::kReportFd); }
