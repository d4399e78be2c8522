// The platform seam on Windows. No webview backend is built for Windows (the
// WebView2 SDK is not in this project's package sources), so building the
// application fails with that reason and start-up ends with exit code 101;
// the builder's managed state and handlers work as on every system.
#include <cstdlib>

#include "app.hpp"

namespace tw::platform {

struct App::Impl {};

Builder::Builder() : state_(std::make_unique<StateRegistry>()) {}

Builder Builder::default_builder() { return Builder(); }

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::~App() = default;

BuildResult Builder::build(tw::config::ShellContext) && {
  return {nullptr, "this build has no webview backend for Windows"};
}

// Never reached: build() gives no application.
void App::run(RunCallback) { std::abort(); }

}  // namespace tw::platform
