// A window that other windows can be sent a drag from, as from a file manager
// or a browser: `tw_drag_source <uri>` offers the address as a URI list (and
// as text) when a drag starts on it. Used by the desktop tests, which follow
// the drag by the lines it prints: "begin", "data-get" when a target asks for
// the data, "action N" when the target's answer changes the chosen action,
// and "end" once the drag is over, dropped or not.
#include <gtk/gtk.h>

#include <cstdio>

namespace {

const char* g_uri = nullptr;

void say(const char* what) {
  g_print("%s\n", what);
  fflush(stdout);
}

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  if (info == 0) {
    const gchar* uris[] = {g_uri, nullptr};
    gtk_selection_data_set_uris(data, const_cast<gchar**>(uris));
  } else {
    gtk_selection_data_set_text(data, g_uri, -1);
  }
  say("data-get");
}

void on_action_changed(GdkDragContext*, GdkDragAction action, gpointer) {
  gchar* line = g_strdup_printf("action %d", static_cast<int>(action));
  say(line);
  g_free(line);
}

void on_drag_begin(GtkWidget*, GdkDragContext* context, gpointer) {
  say("begin");
  g_signal_connect(context, "action-changed", G_CALLBACK(on_action_changed), nullptr);
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) { say("end"); }

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    g_printerr("usage: tw_drag_source <uri>\n");
    return 2;
  }
  g_uri = argv[1];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new(g_uri));
  gtk_container_add(GTK_CONTAINER(window), box);
  const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0},
                                    {const_cast<gchar*>("text/plain"), 0, 1}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 2, static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(box, "drag-begin", G_CALLBACK(on_drag_begin), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
