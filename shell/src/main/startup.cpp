/*
 * Carries the shell from launch into its event loop. shell_main registers state and hooks on the
 * builder, has the context built on a separate thread, then moves both into the app and runs it.
 * ContextJob::run is the body of that thread and hands success or failure back through its result.
 * A failure reported by the thread or by the app build ends in fatal, so the steps after it can
 * rely on what came before.
 */
#include "startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "commands.hpp"
#include "kernel_process.hpp"
#include "managed_state.hpp"
#include "pairing_code.hpp"

namespace tw::shell {

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace

void ContextJob::run() {
  // An exception leaving a thread's entry function would end the process, so both handlers turn it
  // into a result that shell_main can report.
  try {
    result.context.emplace((*build)(*assets));
  } catch (const std::exception& e) {
    result.failed = true;
    result.failure = e.what();
  } catch (...) {
    result.failed = true;
    result.failure = "unknown failure";
  }
}

StartupDeps default_startup_deps() {
  StartupDeps deps;
  deps.build_context = [](const tw::config::AssetTable& assets) { return tw::config::build_shell_context(assets); };
  deps.asset_table = []() -> const tw::config::AssetTable& { return tw::config::embedded_asset_table(); };
  deps.build_app = [](platform::Builder&& builder, tw::config::ShellContext&& context) {
    return std::move(builder).build(std::move(context));
  };
  return deps;
}

void shell_main(StartupDeps deps) {
  const std::string code = make_pairing_code();

  platform::Builder builder = platform::Builder::default_builder();
  builder.manage(KernelProcess{});
  builder.manage(PairingCode{code});
  builder.invoke_handler([](platform::CommandRequest& request) { return command_dispatcher(request); });
  builder.setup([code](platform::AppHandle& app) { return setup_hook(app, code); });

  ContextThreadResult built = build_context_on_thread(deps.build_context, deps.asset_table(), deps.context_stack_bytes);
  if (built.not_started) {
    fatal("unable to create thread with 8MiB stack: " + built.start_error);
  }
  if (built.failed) {
    std::fprintf(stderr, "thread 'context' failed: %s\n", built.failure.c_str());
    fatal("the generated Tidewright application context failed during creation");
  }
  // Catches a result with neither flag set and no context, since the dereference below needs a
  // value.
  if (!built.context) fatal("internal error: the context thread ended without a result");

  platform::BuildResult app = deps.build_app(std::move(builder), std::move(*built.context));
  if (!app.app) fatal("error while building Tidewright application: " + app.error);

  app.app->run([](platform::AppHandle& handle, const platform::RunEvent& event) { on_run_event(handle, event); });
}

}  // namespace tw::shell
