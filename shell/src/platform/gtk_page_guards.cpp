// What keeps the window on a working application page, and where downloads
// go. The window is frameless and its page draws the only controls, so a page
// that is replaced, blank or dead leaves the user without a way to act.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "download_names.hpp"
#include "gtk_app_impl.hpp"
#include "navigation.hpp"

namespace tw::platform {

namespace fs = std::filesystem;

namespace {

App::Impl& impl_of(gpointer data) { return *static_cast<App::Impl*>(data); }

// Long addresses (data: URLs) are cut in reports.
std::string shown(const char* uri) {
  // A null address becomes an empty text. One of 250 bytes is cut to 203: the first 200 and three
  // dots.
  std::string text(uri ? uri : "");
  if (text.size() > 200) text = text.substr(0, 200) + "...";
  return text;
}

// --- navigation ----------------------------------------------------------------

// WebKitGTK does not tell the main frame's navigations from a subframe's here;
// the application has no frames of its own, so every frame is held to it.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // New-window and response decisions are left to WebKit; only navigations are judged here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // the engine's defaults
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  switch (navigation_verdict(uri ? uri : "")) {
    case NavigationVerdict::Allow:
      return FALSE;
    case NavigationVerdict::Download:
      // Returning TRUE means the decision has been made, so each TRUE here goes with a download or
      // ignore call.
      webkit_policy_decision_download(decision);
      return TRUE;
    case NavigationVerdict::Refuse:
      std::fprintf(stderr, "[tidewright] navigation refused: %s\n", shown(uri).c_str());
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
  return FALSE;
}

// A new document: the listeners of the one before it are gone with it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Waits for the commit because the old document keeps running until then. A navigation that is
  // refused or turned into a download never commits, so the current page keeps its listeners.
  if (event == WEBKIT_LOAD_COMMITTED) impl_of(data).listeners.clear();
}

// --- the web process ending ----------------------------------------------------

constexpr const char* kErrorPage = R"HTML(<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>Tidewright</title>
<style>
  :root { color-scheme: light dark; font-family: system-ui, sans-serif; }
  html, body { margin: 0; height: 100%; background: #eef1ee; color: #1d2521; }
  @media (prefers-color-scheme: dark) { html, body { background: #0b0d0c; color: #e3e8e5; } }
  header { display: flex; justify-content: flex-end; align-items: center; height: 40px; padding: 0 8px; }
  header button { width: 42px; height: 28px; border: 0; border-radius: 6px; background: transparent;
                  color: inherit; font-size: 16px; cursor: pointer; }
  header button:hover { background: #c4414a; color: #fff; }
  main { max-width: 460px; margin: 18vh auto 0; padding: 0 24px; }
  h1 { font-size: 20px; font-weight: 600; margin: 0 0 12px; }
  p { font-size: 14px; line-height: 1.6; opacity: .8; margin: 0; }
</style>
</head>
<body>
<header data-tw-drag-region><button id="close" title="关闭" aria-label="关闭">✕</button></header>
<main data-tw-drag-region>
  <h1>Tidewright 无法继续显示</h1>
  <p>页面进程在一分钟内意外结束了三次，已停止重新加载。请关闭窗口后重新打开 Tidewright。</p>
</main>
<script>
  document.getElementById('close').addEventListener('click', function () {
    window.__TIDEWRIGHT_IPC__.invoke('plugin:window|close', { label: 'main' });
  });
</script>
</body>
</html>
)HTML";

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was terminated";
  }
  // Reached for a reason that is not among the cases above.
  return "ended";
}

// Each end of the web process is counted in impl.restarts, which chooses between loading the page
// again, showing the fixed error page and giving up.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  App::Impl& impl = impl_of(data);
  // The callbacks died with the process. Waiting for the next commit would let events in between
  // go to listeners that no longer exist.
  impl.listeners.clear();
  const char* what = termination_reason(reason);
  switch (impl.restarts.on_termination(WebProcessRestarts::Clock::now())) {
    case WebProcessRestarts::Action::Reload:
      std::fprintf(stderr, "[tidewright] the page's web process %s; loading the page again\n", what);
      webkit_web_view_load_uri(view, impl.page_uri().c_str());
      break;
    case WebProcessRestarts::Action::ShowError:
      std::fprintf(stderr, "[tidewright] the page's web process %s again; no more reloads\n", what);
      // The base address puts the error page under the application's origin, which is the address
      // on_message() reads when the page's close button calls plugin:window|close.
      webkit_web_view_load_html(view, kErrorPage, (std::string(kOrigin) + "/").c_str());
      break;
    case WebProcessRestarts::Action::Stop:
      // Loads nothing more, so a process that keeps ending cannot cause an endless round of loads.
      std::fprintf(stderr, "[tidewright] the page's web process %s\n", what);
      break;
  }
}

// --- dropped files -------------------------------------------------------------

// What an outside drag carries, learnt from its URI list before the page sees
// it. Drags that start in the page (reordering, text) never get a kind.
enum class DropKind { Unseen = 0, Peeking, Files, Other };
constexpr const char* kDropKindKey = "tidewright-drop-kind";

DropKind drop_kind(GdkDragContext* context) {
  // A drag without a stored kind reads as null, which becomes 0, so Unseen has to stay the zero
  // value.
  return static_cast<DropKind>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(context), kDropKindKey)));
}

void set_drop_kind(GdkDragContext* context, DropKind kind) {
  // Stored on the drag context, so each drag starts Unseen and two drags never share a kind.
  g_object_set_data(G_OBJECT(context), kDropKindKey, GINT_TO_POINTER(static_cast<int>(kind)));
}

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// GTK knows the source widget only for drags that began in this application.
bool from_outside(GdkDragContext* context) { return gtk_drag_get_source_widget(context) == nullptr; }

bool offers_uri_list(GdkDragContext* context) {
  // The context owns this list, so it is not freed here.
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
  }
  return false;
}

// Outside drags that carry a URI list are held back until the list shows
// whether they hold files: files are the shell's (refused), anything else goes
// on to the page, where the navigation policy keeps a dropped link from
// replacing the application.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  // Moves a drag from Unseen to Peeking, or straight to Other when there is no URI list. The list
  // arrives later in on_drag_data_received(), which settles on Files or Other. Motions in the
  // meantime do not ask for it again.
  if (!from_outside(context)) return FALSE;
  switch (drop_kind(context)) {
    case DropKind::Unseen:
      if (!offers_uri_list(context)) {
        set_drop_kind(context, DropKind::Other);
        return FALSE;
      }
      set_drop_kind(context, DropKind::Peeking);
      gtk_drag_get_data(widget, context, uri_list_atom(), time);
      break;
    case DropKind::Peeking:
    case DropKind::Files:
      break;
    case DropKind::Other:
      return FALSE;
  }
  // Action 0 tells the source that a drop here would be refused, and TRUE keeps the motion from
  // the page. Once the kind is Other, the next motion returns FALSE and the page sees the drag for
  // the first time.
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                           guint, gpointer) {
  if (drop_kind(context) != DropKind::Peeking) return;  // the page's own requests
  // The page did not ask for this data, so its own handler must not get it.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  bool files = false;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    // One file among several links is enough to make the whole drag Files, and the case of "file:"
    // does not matter. An empty or unreadable list leaves files false, so the drag becomes Other.
    for (gchar** u = uris; *u; ++u) files = files || g_ascii_strncasecmp(*u, "file:", 5) == 0;
    g_strfreev(uris);
  }
  set_drop_kind(context, files ? DropKind::Files : DropKind::Other);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!from_outside(context)) return FALSE;
  const DropKind kind = drop_kind(context);
  // A drop that comes while still Peeking is refused like a file, since its contents are not known
  // yet. Other kinds go on to the page.
  if (kind != DropKind::Peeking && kind != DropKind::Files) return FALSE;
  // The first FALSE reports a failed drop; the second tells the source not to delete its data.
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  const DropKind kind = drop_kind(context);
  if (from_outside(context) && (kind == DropKind::Peeking || kind == DropKind::Files)) {
    g_signal_stop_emission_by_name(widget, "drag-leave");  // the page never saw it enter
  }
}

// --- downloads -----------------------------------------------------------------

constexpr const char* kDestinationKey = "tidewright-destination";
constexpr const char* kReportedKey = "tidewright-reported";

fs::path download_dir() {
  // Null when the user has no download directory configured; the home directory's Downloads is
  // used then.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  return fs::path(g_get_home_dir()) / "Downloads";
}

bool path_taken(const fs::path& path) {
  std::error_code ec;
  // Looks at the link itself, so a dangling symlink counts as taken. So does a path whose state
  // cannot be read, because only a clear "not found" makes a name free.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  App::Impl& impl = impl_of(data);
  const fs::path dir = download_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::string name = download_file_name(suggested ? suggested : "");
  // Disk alone is not enough: a running download may have claimed a name before its file exists,
  // so the claimed names are checked as well.
  const auto destination = free_download_path(dir, name, [&impl](const fs::path& p) {
    return impl.download_destinations.count(p) > 0 || path_taken(p);
  });
  if (!destination) {
    std::fprintf(stderr, "[tidewright] download failed: %s: no free file name in %s\n", name.c_str(),
                 dir.c_str());
    // Marked before the cancel, because cancelling raises "failed" and on_download_failed() would
    // report the same download a second time.
    g_object_set_data(G_OBJECT(download), kReportedKey, GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return TRUE;
  }
  impl.download_destinations.insert(*destination);
  // A copy that belongs to the download object and is deleted with it. destination_of() only lends
  // it out, so callers must not free it or keep it longer than the download.
  g_object_set_data_full(G_OBJECT(download), kDestinationKey, new fs::path(*destination),
                         [](gpointer p) { delete static_cast<fs::path*>(p); });
  gchar* uri = g_filename_to_uri(destination->c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, FALSE);  // a file that appears meanwhile fails the download
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

const fs::path* destination_of(WebKitDownload* download) {
  return static_cast<const fs::path*>(g_object_get_data(G_OBJECT(download), kDestinationKey));
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  if (g_object_get_data(G_OBJECT(download), kReportedKey)) return;
  const fs::path* destination = destination_of(download);
  // A download can fail before a destination was chosen, for example when the server cannot be
  // reached; the shortened address names it then.
  const std::string what =
      destination ? destination->string()
                  : shown(webkit_uri_request_get_uri(webkit_download_get_request(download)));
  std::fprintf(stderr, "[tidewright] download failed: %s: %s\n", what.c_str(), error ? error->message : "unknown error");
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  // WebKit raises "finished" after a failure too, so this one place frees the claimed name in both
  // cases. A download that never got a destination has nothing to release.
  if (const fs::path* destination = destination_of(download)) impl_of(data).download_destinations.erase(*destination);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  // Connected as the download starts, before WebKit asks where to save it.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), data);
}

}  // namespace

// Call once, after the view exists and before its first load. Handlers connected this way run
// ahead of the view's built-in ones for the drag and policy signals, which is why returning TRUE
// or stopping the emission keeps an event from the page.
void guard_page(App::Impl& impl) {
  WebKitWebView* view = impl.view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &impl);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &impl);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &impl);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &impl);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &impl);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &impl);
}

void route_downloads(App::Impl& impl) {
  // Attached to the web context and not to a view, so build() can call this before there is a
  // window; it needs only web_context to be set.
  g_signal_connect(impl.web_context, "download-started", G_CALLBACK(on_download_started), &impl);
}

}  // namespace tw::platform
