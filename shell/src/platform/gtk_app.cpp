// GTK 3 + WebKitGTK backend of the platform seam. Everything here runs on the
// main thread (the GTK main loop); the web content runs in WebKit's processes.
#include <gdk/gdk.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gtk_app_impl.hpp"
#include "json.hpp"

namespace tw::platform {

namespace {
// Must equal the detail after "::" in the signal name that create_main_window() connects;
// otherwise page messages never reach on_message_cb().
constexpr const char* kHandlerName = "tidewright";
}

// The flag makes the first call win. Destroying the window below runs on_destroy(), which calls
// request_exit(0) again; that nested call returns at once, so request_exit(3) still ends with code
// 3. After a user close, on_destroy() has already cleared window, so only the event and the loop's
// end remain.
void App::Impl::request_exit(int code) {
  if (exit_requested) return;
  exit_requested = true;
  exit_code = code;
  emit(RunEvent{RunEventKind::ExitRequested, {}, code});
  if (window) {
    GtkWidget* w = GTK_WIDGET(window);
    // Cleared before the destroy, so code that runs during it finds no window: deliver_event()
    // drops its event and run_builtin() refuses.
    window = nullptr;
    view = nullptr;
    gtk_widget_destroy(w);
  }
  gtk_main_quit();
}

namespace {

// Holds one pending script reply; answers an error if nothing answered it.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  bool done = false;
  // Takes its own references because the answer may come after the signal handler has returned.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  // Runs when the last holder of the shared reply lets go, so a command that drops its responder
  // still settles the page's call instead of leaving it waiting.
  ~PendingReply() {
    if (!done) webkit_script_message_reply_return_error_message(reply, "the command gave no answer");
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
  void answer(bool ok, const std::string& payload) {
    // The first answer counts; later ones are ignored.
    if (done) return;
    done = true;
    if (!ok) {
      webkit_script_message_reply_return_error_message(reply, payload.c_str());
      return;
    }
    // The payload is JSON text and is parsed in the page's own context, so "null" arrives as null
    // and an object as an object, not as a string.
    JSCValue* v = jsc_value_new_from_json(js, payload.c_str());
    if (!v) {
      webkit_script_message_reply_return_error_message(reply, "the command's answer is not valid JSON");
      return;
    }
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }
};

gboolean on_message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<App::Impl*>(data)->on_message(value, reply);
  // TRUE tells WebKit that the reply is taken care of, now or later.
  return TRUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<tw::config::Asset> asset;
  // An address that maps to no asset path and a path that is not in the table both leave asset
  // empty and get the same "not found" error.
  if (auto path = asset_path_of(uri ? uri : ""); path && impl->context.assets) {
    asset = tw::config::lookup_asset(*impl->context.assets, *path);
  }
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes move to the heap and GBytes borrows them without a second copy. The free function
  // deletes the string when the last reference goes, which may be long after this handler returns.
  auto* owned = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  std::string media(asset->media_type);
  webkit_uri_scheme_response_set_content_type(response, media.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  // Remembers the latest press for start_dragging, which arrives later as a message and has no GDK
  // event of its own. Returning FALSE lets the page see the click as well.
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS) {
    impl->last_press = {event->button, event->x_root, event->y_root, event->time, true};
  }
  return FALSE;
}

// Closing starts here; returning FALSE lets GTK destroy the window, which leads to on_destroy().
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  impl->emit(RunEvent{RunEventKind::WindowCloseRequested, std::string(kMainWindowLabel), 0});
  return FALSE;  // the shell never prevents closing
}

// Reached in two ways, and the order of events differs. When the user closes the window,
// WindowDestroyed comes first and ExitRequested follows from the call below. When request_exit()
// destroys it, ExitRequested has already been sent and the call below does nothing.
void on_destroy(GtkWidget*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  impl->emit(RunEvent{RunEventKind::WindowDestroyed, std::string(kMainWindowLabel), 0});
  impl->window = nullptr;
  impl->view = nullptr;
  // The only window is gone: the application exits normally.
  impl->request_exit(0);
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  int scale = gtk_widget_get_scale_factor(widget);
  // GTK reports logical pixels, while the page is sent device pixels: 800x600 at scale 2 becomes
  // 1600x1200.
  int w = event->width * scale, h = event->height * scale;
  // This signal also fires when the window only moves, so an unchanged size is dropped. The stored
  // size starts at -1, so the first one is reported.
  if (w != impl->last_width || h != impl->last_height) {
    impl->last_width = w;
    impl->last_height = h;
    impl->emit(RunEvent{RunEventKind::WindowResized, std::string(kMainWindowLabel), 0});
    impl->deliver_event("resize", Json{{"width", w}, {"height", h}});
  }
  return FALSE;
}

gboolean on_unix_signal(gpointer data) {
  static_cast<App::Impl*>(data)->request_exit(0);
  // Keeps the handler installed, so a repeated signal ends in request_exit()'s early return.
  return G_SOURCE_CONTINUE;
}

// Runs once, as soon as the loop turns. The window exists before the setup hook is called, and
// Ready is sent only after setup has succeeded.
gboolean on_loop_ready(gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  impl->create_main_window();
  if (impl->setup) {
    SetupResult r = impl->setup(impl->handle);
    if (!r.ok) {
      std::fprintf(stderr, "error while running Tidewright application: setup failed: %s\n", r.error.c_str());
      // Leaves the process from inside the loop, so a failed setup produces neither Ready nor
      // Exit.
      std::exit(101);
    }
  }
  impl->emit(RunEvent{RunEventKind::Ready, {}, 0});
  return G_SOURCE_REMOVE;
}

// A DRM render node is what a GPU offers to the web process; without one,
// WebKit's GL runs on a software rasteriser.
bool has_gpu_render_node() {
  // A missing or unreadable directory counts as no GPU. An entry such as renderD128 counts, while
  // card0 alone does not.
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

}  // namespace

// The order matters: the content manager must be complete before the view is built with it, and
// the signals and page guards must be connected before the page loads, or the first load and size
// changes could go unnoticed.
void App::Impl::create_main_window() {
  const auto& s = *spec;
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window = GTK_WINDOW(w);
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(s.width), static_cast<int>(s.height));
  if (s.min_width || s.min_height || s.max_width || s.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    // One given side is enough, and the other gets a value that does not limit it. A minimum width
    // of 800 alone gives 800x0; a maximum width of 1200 alone gives 1200x32767.
    if (s.min_width || s.min_height) {
      geometry.min_width = static_cast<int>(s.min_width.value_or(0));
      geometry.min_height = static_cast<int>(s.min_height.value_or(0));
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
      geometry.max_width = static_cast<int>(s.max_width.value_or(G_MAXSHORT));
      geometry.max_height = static_cast<int>(s.max_height.value_or(G_MAXSHORT));
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  gtk_window_set_decorated(window, s.decorations);
  gtk_window_set_resizable(window, s.resizable);
  gtk_window_set_deletable(window, s.closable);
  if (s.x && s.y) gtk_window_move(window, static_cast<int>(*s.x), static_cast<int>(*s.y));
  if (s.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (s.maximized) gtk_window_maximize(window);
  if (s.always_on_top) gtk_window_set_keep_above(window, TRUE);
  if (s.skip_taskbar) gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_accept_focus(window, s.focusable);

  // Four bytes per pixel: a 32x32 icon needs at least 4096 bytes, and a shorter buffer is skipped
  // because the pixbuf would read past its end.
  if (const auto& img = context.default_window_icon; img && img->width > 0 && img->height > 0 &&
                                                      img->rgba.size() >= std::size_t(img->width) * img->height * 4) {
    // The pixbuf borrows the pixels and has no free function, so context must keep the icon data
    // unchanged for as long as the pixbuf is in use.
    icon = gdk_pixbuf_new_from_data(img->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, img->width, img->height,
                                    img->width * 4, nullptr, nullptr);
    if (icon) gtk_window_set_icon(window, icon);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script_text = bridge_script(sender_key);
  // Injected at document start, so it runs before the page's own scripts, and in the top frame
  // only, so subframes do not get it. It applies to each document the view loads, including the
  // error page.
  WebKitUserScript* script = webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so no message can arrive without a receiver.
  g_signal_connect(content, "script-message-with-reply-received::tidewright", G_CALLBACK(on_message_cb), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                      content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);

  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(w, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(w, "configure-event", G_CALLBACK(on_configure), this);

  // Needs view to be set, and must come before the load below so that the first navigation passes
  // the policy too.
  guard_page(*this);

  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, page_uri().c_str());
  if (s.visible) gtk_widget_show_all(w);
  if (s.visible && s.focus) gtk_window_present(window);
}

// Also used to reload after the web process ends. A page of "a.html" and one of "/a.html" give the
// same address, because the slash is added only when it is missing.
std::string App::Impl::page_uri() const {
  const std::string& page = spec->page;
  if (page.empty()) return std::string(kEntryUrl);
  return std::string(kOrigin) + (page.front() == '/' ? "" : "/") + page;
}

void App::Impl::deliver_event(const std::string& name, const Json& payload) {
  if (!view) return;
  for (const auto& [id, handler] : listeners.listening_to(name)) {
    // The envelope's JSON text is placed in the script as an object literal. A resize for listener
    // 1 with callback 7 runs runCallback(7, {"event":"resize","id":1,"payload":{...}}). The && in
    // front makes the script do nothing in a document without the bridge.
    const Json envelope{{"event", name}, {"id", id}, {"payload", payload}};
    const std::string js = "window.__TIDEWRIGHT_IPC__&&window.__TIDEWRIGHT_IPC__.runCallback(" +
                           std::to_string(handler) + "," + dump_json(envelope) + ")";
    webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void App::Impl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Shared by the responder and its copies, so a command may keep one and answer later; the reply
  // lives until the last copy is gone.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Responder responder([pending](bool ok, std::string payload) { pending->answer(ok, payload); });

  if (!jsc_value_is_string(value)) {
    responder.reject("malformed IPC message: expected a JSON text");
    return;
  }
  char* raw = jsc_value_to_string(value);
  std::string text(raw ? raw : "");
  g_free(raw);

  // The address is read from the view and not from the message, so the message text has no say in
  // which page it is taken to come from. Without a view the address is empty.
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  const auto& grants = context.access;
  BridgeTargets targets{
      [this](const RouteBuiltIn& route, const std::string& args, Responder& r) { run_builtin(route, args, r); },
      handler, state.get()};
  handle_bridge_message(
      text, uri ? uri : "", kMainWindowLabel, sender_key,
      [&grants](std::string_view key, OriginClass o, std::string_view label) {
        return tw::config::check_command(grants, key, o, label);
      },
      targets, responder);
}

// The access check lies in on_message()'s call, not here, so this must be reached through it. Each
// path answers the responder, commands without a result with "null".
void App::Impl::run_builtin(const RouteBuiltIn& route, const std::string& args_json, Responder& responder) {
  const std::string key = "plugin:" + route.group + "|" + route.command;
  if (!window) {
    responder.reject("the window is closed");
    return;
  }
  if (route.group == "window") {
    const std::string& c = route.command;
    if (c == "is_maximized") {
      responder.resolve_json(gtk_window_is_maximized(window) ? "true" : "false");
    } else if (c == "minimize") {
      gtk_window_iconify(window);
      responder.resolve_json("null");
    } else if (c == "maximize") {
      gtk_window_maximize(window);
      responder.resolve_json("null");
    } else if (c == "toggle_maximize" || c == "internal_toggle_maximize") {
      // The internal variant leaves a window alone if it cannot be resized, yet still answers
      // null; the plain command toggles regardless.
      if (c == "toggle_maximize" || gtk_window_get_resizable(window)) {
        if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
        else gtk_window_maximize(window);
      }
      responder.resolve_json("null");
    } else if (c == "close") {
      responder.resolve_json("null");
      // After the answer has gone out: closing tears the webview down.
      g_idle_add([](gpointer d) -> gboolean {
        auto* impl = static_cast<App::Impl*>(d);
        // Checked again because the window may have gone between queuing this and running it.
        if (impl->window) gtk_window_close(impl->window);
        return G_SOURCE_REMOVE;
      }, this);
    } else if (c == "start_dragging") {
      if (!last_press.valid) {
        responder.reject("no pointer press to start dragging from");
        return;
      }
      // Anchored at the press, so the window keeps the grab offset however far
      // the pointer has moved since.
      gtk_window_begin_move_drag(window, static_cast<gint>(last_press.button), static_cast<gint>(last_press.x_root),
                                 static_cast<gint>(last_press.y_root), last_press.time);
      // One press starts at most one drag; a second request without a new press is refused.
      last_press.valid = false;
      responder.resolve_json("null");
    } else {
      responder.reject(not_implemented_error(key));
    }
    return;
  }
  if (route.group == "event") {
    auto args = parse_json(args_json);
    // Arguments that do not parse become an empty object, so the page gets the usual refusal that
    // names the missing argument.
    listeners.run(route.command, args.value ? *args.value : Json::object(), responder);
    return;
  }
  responder.reject(not_implemented_error(key));
}

Builder::Builder() : state_(std::make_unique<StateRegistry>()) {}

Builder Builder::default_builder() { return Builder(); }

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::~App() = default;

// Consumes the builder. A context without a main window or assets is refused before GTK is
// started, and a missing display comes back as an error instead of ending the process.
BuildResult Builder::build(tw::config::ShellContext context) && {
  const tw::config::WindowSpec* spec = nullptr;
  for (const auto& w : context.settings.windows) {
    if (w.label == kMainWindowLabel) spec = &w;
  }
  if (!spec) return {nullptr, "the context defines no window labelled \"main\""};
  if (!context.assets) return {nullptr, "the context carries no asset table"};

  g_set_prgname(context.settings.identifier.empty() ? "tidewright" : context.settings.identifier.c_str());
  g_set_application_name(context.settings.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return {nullptr, "cannot open the display"};

  auto impl = std::make_unique<App::Impl>(std::move(context), std::move(state_), std::move(handler_), std::move(setup_));
  // The context moved: find the spec again in its new home.
  for (const auto& w : impl->context.settings.windows) {
    // Points into the context that Impl owns, so its window list must not be changed or moved
    // afterwards. With duplicate labels the last one wins, as in the search above.
    if (w.label == kMainWindowLabel) impl->spec = &w;
  }

  // Without a GPU, painting "on the GPU" means a software GL rasteriser that
  // keeps every tile texture and Skia cache in the web process (over a hundred
  // megabytes for this page) and is no faster: paint on the CPU instead. The
  // web process inherits the variable; one the user set wins.
  if (!has_gpu_render_node()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  impl->web_context = webkit_web_context_new();
  std::string scheme(kScheme);
  // The raw pointer stays good when impl moves into the App below, because only the unique_ptr
  // moves and not the object.
  webkit_web_context_register_uri_scheme(impl->web_context, scheme.c_str(), on_scheme_request, impl.get(), nullptr);
  // Secure and CORS-enabled, so the page may fetch the gateway on 127.0.0.1.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  route_downloads(*impl);

  return {std::unique_ptr<App>(new App(std::move(impl))), {}};
}

// Does not return: the process exits at the end with the code that request_exit() stored. The
// callback is set before the loop starts, so it receives the events of window creation and setup
// too.
void App::run(RunCallback callback) {
  Impl* impl = impl_.get();
  impl->callback = std::move(callback);
  g_unix_signal_add(SIGINT, on_unix_signal, impl);
  g_unix_signal_add(SIGTERM, on_unix_signal, impl);
  g_unix_signal_add(SIGHUP, on_unix_signal, impl);
  // Queued now but run by gtk_main(), so a request_exit() during setup finds a running loop to
  // quit.
  g_idle_add(on_loop_ready, impl);

  gtk_main();

  impl->emit(RunEvent{RunEventKind::Exit, {}, impl->exit_code});
  // Clean-up after the final event: the window is gone; leave the rest to exit.
  int code = impl->exit_code;
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

}  // namespace tw::platform
