// The shell's start-up sequence, from the pairing code to the event loop.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app.hpp"
#include "shell_context.hpp"

namespace tw::shell {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

using BuildContextFn = std::function<tw::config::ShellContext(const tw::config::AssetTable&)>;

struct ContextThreadResult {
  std::optional<tw::config::ShellContext> context;
  bool failed = false;        // building the context threw
  std::string failure;        // its description
  bool not_started = false;   // the thread could not be created
  std::string start_error;    // the system's description of why
};

// Runs `build` on a new thread with the given stack size and waits for it
// (defined in each system's startup file).
ContextThreadResult build_context_on_thread(const BuildContextFn& build, const tw::config::AssetTable& assets,
                                            std::size_t stack_bytes = kContextStackBytes);

// What the context thread does, on every system: builds the context and keeps
// a failure as its description.
struct ContextJob {
  const BuildContextFn* build;
  const tw::config::AssetTable* assets;
  ContextThreadResult result;
  void run();
};

// Seams for tests; the defaults are the real pieces.
struct StartupDeps {
  BuildContextFn build_context;
  std::function<const tw::config::AssetTable&()> asset_table;
  std::function<platform::BuildResult(platform::Builder&&, tw::config::ShellContext&&)> build_app;
  std::size_t context_stack_bytes = kContextStackBytes;
};
StartupDeps default_startup_deps();

// Never returns: the event loop, or a fatal start-up failure (exit code 101),
// ends the process.
[[noreturn]] void shell_main(StartupDeps deps = default_startup_deps());

}  // namespace tw::shell
