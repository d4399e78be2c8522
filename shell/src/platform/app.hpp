// The desktop-shell platform: application builder, managed state, command
// bridge and run events. This header is the whole seam the shell's own code
// sees; toolkit types stay in the backend's source files.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "shell_context.hpp"

namespace tw::platform {

// Managed values keyed by type: one value per type.
class StateRegistry {
 public:
  // False (and the value dropped) when a value of this type is already registered.
  template <class T>
  bool manage(T value) {
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (inserted) it->second = std::make_shared<T>(std::move(value));
    return inserted;
  }

  template <class T>
  T* try_state() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// The answer to one page command. The first answer wins; later ones are dropped.
class Responder {
 public:
  // ok: `payload` is a JSON value; otherwise it is the error text.
  using Sink = std::function<void(bool ok, std::string payload)>;

  Responder() = default;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(State{std::move(sink), false})) {}

  void resolve_json(std::string json) { send(true, std::move(json)); }
  void resolve_string(std::string_view text);
  void reject(std::string message) { send(false, std::move(message)); }
  bool answered() const { return !state_ || state_->answered; }

 private:
  struct State {
    Sink sink;
    bool answered;
  };
  void send(bool ok, std::string payload) {
    if (!state_ || state_->answered) return;
    state_->answered = true;
    if (state_->sink) state_->sink(ok, std::move(payload));
  }
  std::shared_ptr<State> state_;
};

// One command from the page that is not a built-in platform command.
struct CommandRequest {
  std::string cmd;
  std::string args_json = "{}";
  Responder responder;
  const StateRegistry* state = nullptr;
};

// Handles a request and answers through its responder, or returns false when
// the name is not one of its commands (the platform then answers not-found).
using CommandHandler = std::function<bool(CommandRequest&)>;

std::string command_not_found_error(std::string_view cmd);

enum class RunEventKind {
  Ready,
  WindowCloseRequested,
  WindowDestroyed,
  WindowResized,
  ExitRequested,
  Exit,  // the final exit: the loop is about to end
};

struct RunEvent {
  RunEventKind kind;
  std::string window_label;  // window events only
  int exit_code = 0;         // ExitRequested and Exit
};

// What the setup hook and the run callback get: the application's managed state.
class AppHandle {
 public:
  explicit AppHandle(StateRegistry& state) : state_(&state) {}
  const StateRegistry& state() const { return *state_; }
  template <class T>
  T* try_state() const {
    return state_->try_state<T>();
  }

 private:
  StateRegistry* state_;
};

struct SetupResult {
  bool ok = true;
  std::string error;
};

using SetupHook = std::function<SetupResult(AppHandle&)>;
using RunCallback = std::function<void(AppHandle&, const RunEvent&)>;

class App;

struct BuildResult {
  std::unique_ptr<App> app;  // null on failure
  std::string error;
};

class Builder {
 public:
  // No managed state, the default command handler (declines everything), no setup hook.
  static Builder default_builder();

  // False when a value of that type is already registered.
  template <class T>
  bool manage(T value) {
    return state_->manage(std::move(value));
  }
  void invoke_handler(CommandHandler handler) { handler_ = std::move(handler); }
  void setup(SetupHook hook) { setup_ = std::move(hook); }

  // Prepares the toolkit and the page's scheme; the windows appear once run() starts.
  BuildResult build(tw::config::ShellContext context) &&;

  StateRegistry& state() { return *state_; }

 private:
  Builder();
  std::unique_ptr<StateRegistry> state_;
  CommandHandler handler_;
  SetupHook setup_;
  friend class App;
};

class App {
 public:
  ~App();
  // Runs the event loop on this thread; the callback sees every run event, the
  // final exit included, before clean-up. Ends the process with the loop's exit code.
  [[noreturn]] void run(RunCallback callback);

  struct Impl;

 private:
  explicit App(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class Builder;
};

}  // namespace tw::platform
