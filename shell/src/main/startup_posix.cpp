/*
 * Runs a ContextJob on a pthread with the requested stack size and blocks until it ends, so
 * callers see a plain function call.
 */
#include <pthread.h>

#include <cstring>

#include "startup.hpp"

namespace tw::shell {

namespace {

void* context_thread(void* arg) {
  static_cast<ContextJob*>(arg)->run();
  return nullptr;
}

}  // namespace

ContextThreadResult build_context_on_thread(const BuildContextFn& build, const tw::config::AssetTable& assets,
                                            std::size_t stack_bytes) {
  ContextJob job{&build, &assets, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  // These calls return their error number instead of setting errno, so rc keeps the first failure
  // for strerror.
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    ContextThreadResult r;
    r.not_started = true;
    r.start_error = std::strerror(rc);
    return r;
  }
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace tw::shell
