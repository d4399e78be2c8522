// The start-up benchmark's breakdown: loads the built front end in a WebKitGTK
// window through a custom scheme (as the shell serves it, files read from the
// build output) and prints, once the page has sent its first request to the
// kernel's address, what the page's own Performance API says, in ms from the
// start of navigation: "dcl fcp request". A figure the page never gave is -1.
//
//   page_probe <dist-dir> [timeout-ms]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

static std::string dist;
static WebKitWebView* view = nullptr;
static gint64 deadline_us = 0;

static const char* media_type(const std::string& path) {
  auto ends = [&](const char* ext) { return path.size() >= std::strlen(ext) && path.ends_with(ext); };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".png")) return "image/png";
  if (ends(".gif")) return "image/gif";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".woff2")) return "font/woff2";
  return "application/octet-stream";
}

static bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// Like the shell's lookup: a path the build does not hold is answered with the entry page.
static void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  std::string body;
  if (path.find("..") != std::string::npos || !read_file(dist + path, body)) {
    path = "/index.html";
    read_file(dist + path, body);
  }
  auto* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_content_type(response, media_type(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

static const char* kReadTimings = R"JS(
(() => {
  const nav = performance.getEntriesByType('navigation')[0];
  const fcp = performance.getEntriesByName('first-contentful-paint')[0];
  const req = performance.getEntriesByType('resource').find((e) => e.name.startsWith('http://127.0.0.1:47820'));
  const ms = (v) => (typeof v === 'number' ? Math.round(v) : -1);
  return [ms(nav && nav.domContentLoadedEventStart), ms(fcp && fcp.startTime), ms(req && req.startTime)].join(' ');
})()
)JS";

static gboolean poll(gpointer);

static void on_timings(GObject* source, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  std::string text = "-1 -1 -1";
  if (value) {
    char* read = jsc_value_to_string(value);
    text = read;
    g_free(read);
    g_object_unref(value);
  }
  // The paint entry and the request's (once its answer has come) may come late; wait for all three.
  const bool complete = (" " + text + " ").find(" -1 ") == std::string::npos;
  if (complete || g_get_monotonic_time() > deadline_us) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    gtk_main_quit();
    return;
  }
  g_timeout_add(50, poll, nullptr);
}

static gboolean poll(gpointer) {
  webkit_web_view_evaluate_javascript(view, kReadTimings, -1, nullptr, nullptr, nullptr, on_timings, nullptr);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: page_probe <dist-dir> [timeout-ms]\n");
    return 2;
  }
  dist = argv[1];
  const long timeout_ms = argc > 2 ? std::atol(argv[2]) : 10000;
  deadline_us = g_get_monotonic_time() + timeout_ms * 1000;
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "probe", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "probe");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "probe");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "probe://localhost/index.html");
  gtk_widget_show_all(window);
  g_timeout_add(300, poll, nullptr);
  gtk_main();
  return 0;
}
