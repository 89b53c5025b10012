// Test tool: compiles the content rules given as JSON text into a content-rule store
// folder under every name already stored there, as someone who can write the user's data
// folder could. Usage: veyo-forge-content-rules <store folder> <rules JSON>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

// State shared by the two callbacks, which get it as their data pointer. It lives on main's stack,
// so the loop may end only after the last save has reported back. pending counts saves started but
// not yet finished, and failures decides the exit code.
struct Forge {
    WebKitUserContentFilterStore* store = nullptr;
    GBytes* rules = nullptr;
    GMainLoop* loop = nullptr;
    int pending = 0;
    int failures = 0;
};

void saved(GObject* object, GAsyncResult* result, gpointer data) {
    auto* forge = static_cast<Forge*>(data);
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &error);
    if (error) {
        std::fprintf(stderr, "cannot compile: %s\n", error->message);
        g_error_free(error);
        ++forge->failures;
    }
    // The finish call hands over a reference on success and null on error, hence the test before
    // releasing it.
    if (filter) webkit_user_content_filter_unref(filter);
    // Counted down after failures as well, since otherwise one rule set that did not compile would
    // keep the loop running for good.
    if (--forge->pending == 0) g_main_loop_quit(forge->loop);
}

void listed(GObject* object, GAsyncResult* result, gpointer data) {
    auto* forge = static_cast<Forge*>(data);
    gchar** ids = webkit_user_content_filter_store_fetch_identifiers_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(object), result);
    // The list may be null as well as empty, so the pointer is tested before its first entry.
    for (gchar** id = ids; id && *id; ++id) {
        std::printf("%s\n", *id);
        // Counted before the save starts, so that its callback finds the save already included.
        ++forge->pending;
        webkit_user_content_filter_store_save(forge->store, *id, forge->rules, nullptr, saved,
                                              forge);
    }
    g_strfreev(ids);
    // With no save started, no callback would ever stop the loop, so it is stopped here and the
    // run counts as failed.
    if (forge->pending == 0) {
        std::fprintf(stderr, "nothing stored to forge\n");
        ++forge->failures;
        g_main_loop_quit(forge->loop);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <store folder> <rules JSON>\n", argv[0]);
        return 2;
    }
    Forge forge;
    forge.store = webkit_user_content_filter_store_new(argv[1]);
    forge.rules = g_bytes_new(argv[2], std::strlen(argv[2]));
    forge.loop = g_main_loop_new(nullptr, FALSE);
    // Only starts the listing. The callbacks, and with them all the saves, run inside the main
    // loop below.
    webkit_user_content_filter_store_fetch_identifiers(forge.store, nullptr, listed, &forge);
    g_main_loop_run(forge.loop);
    g_main_loop_unref(forge.loop);
    g_bytes_unref(forge.rules);
    g_object_unref(forge.store);
    // Exit code 0 means every save worked, 1 that something failed or nothing was stored, and 2
    // wrong usage.
    return forge.failures == 0 ? 0 : 1;
}
