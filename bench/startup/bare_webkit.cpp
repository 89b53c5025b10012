// The smallest WebKitGTK program that shows the same page as ours: one window, one view,
// one scheme answering from the same compressed table. No bridge, no policy, no set-up.
// With `--root DIR --page PATH` it shows a static page read from DIR instead (the
// yardstick of the front end's first painted frame).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "common/startup_marks.h"
#include "platform/shell/frontend_assets.h"

namespace {

std::string g_root;  // empty: the embedded test page

// The request path is appended to the root as plain text: root "/srv/site" and "/app.js" open
// "/srv/site/app.js". Any ".." is refused, even inside a name such as "a..b.js".
std::optional<std::string> read_file(const std::string& path) {
    if (path.find("..") != std::string::npos) return std::nullopt;
    std::ifstream in(g_root + path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == "/" || path.empty()) path = "/index.html";
    std::optional<std::string> body;
    if (g_root.empty()) {
        const auto* asset = veyo::shell::find_frontend_asset(path);
        if (asset) body = veyo::shell::inflate_frontend_asset(*asset);
    } else {
        body = read_file(path);
    }
    // A path that matches nothing is answered with an empty body, not an error, so the request
    // still finishes.
    if (!body) body = std::string();
    const char* type = path.ends_with(".html")  ? "text/html"
                       : path.ends_with(".js")  ? "text/javascript"
                       : path.ends_with(".css") ? "text/css"
                       : path.ends_with(".svg") ? "image/svg+xml"
                                                : "application/octet-stream";
    // The stream may be read after this function returns and body is gone, so it gets its own
    // copy, which g_free releases.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        g_memdup2(body->data(), body->size()), static_cast<gssize>(body->size()), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body->size()), type);
    g_object_unref(stream);
}

// Only the first map event prints, so later ones cannot add a second mark. FALSE lets GTK go on
// handling the event.
gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
    static bool once = false;
    if (!once) {
        once = true;
        std::printf("bench-mark window-shown\n");
        std::fflush(stdout);
    }
    return FALSE;
}

// The page reports progress through its title. Either title prints the one mark, so a page first
// seen at "ready" still counts.
void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
    static bool once = false;
    const char* title = webkit_web_view_get_title(view);
    if (!once && title && (g_str_equal(title, "first-script") || g_str_equal(title, "ready"))) {
        once = true;
        std::printf("bench-mark first-script\n");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    {
        // The same instant serves as start and end, making this a point in time rather than a
        // span.
        const auto now = std::chrono::steady_clock::now();
        veyo::mark_startup_step("main", now, now);
    }
    // Each emplace destroys the step held so far before building the next, so two steps never
    // overlap.
    std::optional<veyo::StartupStep> step{std::in_place, "gtk-init"};
    gtk_init(&argc, &argv);
    std::string page = "/index.html";
    // Options are read in pairs, so a last flag without a value is ignored. gtk_init has already
    // taken out the arguments it knows.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--root") == 0) g_root = argv[i + 1];
        if (std::strcmp(argv[i], "--page") == 0) page = argv[i + 1];
    }
    step.emplace("context");
    WebKitWebContext* ctx = webkit_web_context_new();
    // The scheme has to be registered on the context before the load below, which asks for a page
    // under it.
    webkit_web_context_register_uri_scheme(ctx, "veyo-app", serve, nullptr, nullptr);
    step.emplace("view");
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "settings", settings, nullptr));
    step.emplace("window");
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(win), 1280, 720);
    gtk_window_maximize(GTK_WINDOW(win));
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
    // The handlers are connected before the load and the show, so the first map and title change
    // are not missed.
    g_signal_connect(win, "map-event", G_CALLBACK(on_map), nullptr);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
    g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    step.emplace("load-start");
    webkit_web_view_load_uri(view, ("veyo-app://localhost" + page).c_str());
    step.emplace("show");
    gtk_window_fullscreen(GTK_WINDOW(win));
    gtk_widget_show_all(win);
    // The last step ends here, since gtk_main blocks until the window is destroyed.
    step.reset();
    gtk_main();
    return 0;
}
