// The process entry: everything happens in shell_main, which never returns.
#include "startup.hpp"

int main() { tw::shell::shell_main(); }
