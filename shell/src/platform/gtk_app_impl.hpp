// The GTK backend's application state, shared by its source files. Only the
// backend includes this header; everything here runs on the main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "app.hpp"
#include "bridge.hpp"
#include "event_listeners.hpp"
#include "web_process_restarts.hpp"

namespace tw::platform {

struct App::Impl {
  tw::config::ShellContext context;
  std::unique_ptr<StateRegistry> state;
  AppHandle handle;
  CommandHandler handler;
  SetupHook setup;
  RunCallback callback;

  const tw::config::WindowSpec* spec = nullptr;
  WebKitWebContext* web_context = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  GdkPixbuf* icon = nullptr;

  struct Press {
    guint button = 0;
    gdouble x_root = 0, y_root = 0;
    guint32 time = 0;
    bool valid = false;
  } last_press;

  EventListeners listeners;  // of the current page load only
  int last_width = -1, last_height = -1;

  WebProcessRestarts restarts;
  // Destinations of downloads still running, so two at once never pick one name.
  std::set<std::filesystem::path> download_destinations;

  const std::string sender_key = make_sender_key();
  int exit_code = 0;
  bool exit_requested = false;

  Impl(tw::config::ShellContext ctx, std::unique_ptr<StateRegistry> st, CommandHandler h, SetupHook s)
      : context(std::move(ctx)), state(std::move(st)), handle(*state), handler(std::move(h)), setup(std::move(s)) {}

  void emit(const RunEvent& event) {
    if (callback) callback(handle, event);
  }

  void request_exit(int code);
  void create_main_window();
  std::string page_uri() const;
  void deliver_event(const std::string& name, const Json& payload);
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void run_builtin(const RouteBuiltIn& route, const std::string& args_json, Responder& responder);
};

// gtk_page_guards.cpp: what keeps the window on a working application page
// (navigation policy, new page loads, web process ends, file drops) and where
// downloads go.
void guard_page(App::Impl& impl);
void route_downloads(App::Impl& impl);

}  // namespace tw::platform
