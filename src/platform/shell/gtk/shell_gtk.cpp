// WebKitGTK backend of the shell: window, web view, schemes, page bridge and events.
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <type_traits>
#include <variant>

#include "common/ascii.h"
#include "common/startup_marks.h"
#include "platform/shell/bridge.h"
#include "platform/shell/config.h"
#include "platform/shell/frontend_assets.h"
#include "platform/shell/gtk/body_stream.h"
#include "platform/shell/http_fetch.h"
#include "platform/shell/machine_names.h"
#include "platform/shell/mime_types.h"
#include "platform/shell/navigation.h"
#include "platform/shell/permissions.h"
#include "platform/shell/rendering.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_commands.h"
#include "veyo/build_config.h"

namespace veyo::shell {
namespace {

// Content rules being compiled (off the main thread, by WebKit) while the view starts.
struct PendingRules {
    WebKitUserContentFilterStore* store = nullptr;  // the place being tried
    std::string id;
    GBytes* source = nullptr;
    std::size_t place = 0;         // the next of kRulePlaces to try
    GMainLoop* waiting = nullptr;  // set while the main thread waits for them
    bool done = false;
    WebKitUserContentFilter* filter = nullptr;  // null when no place took them
};

struct Shell {
    ShellOptions options;
    ShellHooks hooks;
    std::string secret;
    PermissionTable table;
    Subscriptions subscriptions;
    std::vector<std::string> connect_sources;  // the policy's service sources
    std::string csp;
    std::string start_url;
    WindowPolicy policy;  // what documents the window shows and what links leave it
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    bool asset_scheme_fenced = false;  // frames cannot load it: the scheme may answer
    bool loopback_fenced = false;      // nothing reaches another loopback port: frames may load
    PendingRules* rules = nullptr;     // the asset scheme's
    PendingRules* loopback_rules = nullptr;  // made once the offline server's port is known
    std::uint64_t document = 0;     // counts top documents: a late answer goes to its own only
    std::string private_rules_dir;  // the last place for the rules, made on demand
    bool fullscreen = false;
    bool loop_running = false;
    bool loop_quit_early = false;
    int exit_code = 0;
    std::function<void(const char*)> on_signal;
};

Shell* g_shell = nullptr;

// The thread that runs the shell, set when the toolkit starts.
std::atomic<std::thread::id> g_main_thread;
bool g_toolkit_started = false;

// Runs fn on the main thread; calls made from one thread keep their order. From any other
// thread it is always queued: g_main_context_invoke would run it on the calling thread
// whenever the main thread is outside the loop (as at the exit, while the back end's tasks
// finish), and WebKit may only be called from the main thread. What arrives after run()
// has returned is never run.
void on_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    auto call = [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    };
    auto drop = [](gpointer data) { delete static_cast<std::function<void()>*>(data); };
    if (std::this_thread::get_id() == g_main_thread.load()) {
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, call, boxed, drop);
        return;
    }
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, call, boxed, drop);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

bool top_is_ours() {
    return g_shell->view && g_shell->policy.top_document(webkit_web_view_get_uri(g_shell->view));
}

// Answers a scheme request with status, headers and body (main thread only).
void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
    GInputStream* stream;
    gint64 length;
    if (response.stream) {
        length = static_cast<gint64>(response.stream->length);
        stream = body_stream_new(std::move(*response.stream));
    } else {
        length = static_cast<gint64>(response.body.size());
        GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
        stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
    }
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(r, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [k, v] : response.headers) {
        if (ascii_iequals(k, "content-type")) {
            webkit_uri_scheme_response_set_content_type(r, v.c_str());
        }
        soup_message_headers_append(headers, k.c_str(), v.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(r, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, r);
    g_object_unref(r);
    g_object_unref(stream);
}

std::string request_path(WebKitURISchemeRequest* request) {
    const char* p = webkit_uri_scheme_request_get_path(request);
    return p ? p : "/";
}

void serve_app(WebKitURISchemeRequest* request, gpointer) {
    std::string path = request_path(request);
    auto file = frontend_file_for(
        path, [](const std::string& p) { return find_frontend_asset(p) != nullptr; });
    SchemeResponse response;
    const FrontendAsset* asset = file ? find_frontend_asset(*file) : nullptr;
    std::optional<std::string> body;
    if (asset) body = inflate_frontend_asset(*asset);
    if (!body) {
        response.status = 404;
        response.headers = {{"content-type", "text/plain; charset=utf-8"}};
        finish_request(request, std::move(response));
        return;
    }
    response.body = std::move(*body);
    response.headers = {{"content-type", mime_type_for(*file)},
                        {"content-security-policy", g_shell->csp},
                        {"cache-control", "no-cache"},
                        {"x-content-type-options", "nosniff"}};
    finish_request(request, std::move(response));
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    SchemeResponse response;
    gchar* decoded = g_uri_unescape_string(request_path(request).c_str(), nullptr);
    std::vector<std::filesystem::path> roots(g_shell->options.asset_roots.begin(),
                                             g_shell->options.asset_roots.end());
    auto file = decoded ? asset_file_in_scope(decoded, roots) : std::nullopt;
    g_free(decoded);
    if (!file || !g_shell->asset_scheme_fenced) {
        response.status = 403;
        finish_request(request, std::move(response));
        return;
    }
    std::ifstream in(*file, std::ios::binary);
    response.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        response.status = 500;
        response.body.clear();
    } else {
        response.headers = {{"content-type", mime_type_for(file->string())}};
    }
    finish_request(request, std::move(response));
}

void serve_offline(WebKitURISchemeRequest* request, gpointer) {
    if (!g_shell->hooks.offline_scheme) {
        finish_request(request, SchemeResponse{503, {}, {}, {}});
        return;
    }
    SchemeRequest req;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    req.method = method ? method : "GET";
    req.uri = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, h);
        const char* name;
        const char* value;
        while (soup_message_headers_iter_next(&it, &name, &value))
            req.headers.emplace_back(name, value);
    }
    g_object_ref(request);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    SchemeResponder respond = [request, answered](SchemeResponse response) {
        if (answered->exchange(true)) return;
        on_main([request, response = std::move(response)]() mutable {
            finish_request(request, std::move(response));
            g_object_unref(request);
        });
    };
    g_shell->hooks.offline_scheme(std::move(req), std::move(respond));
}

// --- page bridge ------------------------------------------------------------------
//
// No JavaScript object outlives the message it came with. WebKit keeps one shared
// JavaScript context for script messages and drops it after a quiet while; a reply built
// later in a context kept from its message is registered in whichever context is current
// then and freed by the wrong one, which brings the whole program down when that context
// goes. So a call answered while its message is handled replies in that message's
// context; any other answer goes to the page as plain data, to the promise named by the
// call's id, and is dropped when the document that asked is gone.

struct BridgeAnswer {
    bool ok;
    std::string text;  // the reply as JSON text, or the refusal's plain text
};

// One call, touched on the main thread only.
struct BridgeCallState {
    std::uint64_t id = 0;
    std::uint64_t document = 0;  // the top document that asked (see on_load_changed)
    bool in_handler = true;
    std::optional<BridgeAnswer> at_once;
};

// A reply with text that is not UTF-8 (a service's body, a file name) still crosses,
// with the bad bytes replaced, rather than ending the program with an exception.
std::string reply_text(const Reply& value) {
    return value.dump(-1, ' ', false, Reply::error_handler_t::replace);
}

void settle_later(const BridgeCallState& call, const BridgeAnswer& answer) {
    if (!g_shell || !g_shell->view || call.document != g_shell->document) return;
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "i", g_variant_new_double(static_cast<double>(call.id)));
    // A boolean argument is never delivered: the call then never runs. A number is.
    g_variant_builder_add(&b, "{sv}", "ok", g_variant_new_double(answer.ok ? 1 : 0));
    g_variant_builder_add(&b, "{sv}", "t", g_variant_new_string(answer.text.c_str()));
    webkit_web_view_call_async_javascript_function(
        g_shell->view, "window.__veyoShell && window.__veyoShell.__settle(i, ok, t);", -1,
        // No callback: its result would be a value of the shared script context.
        g_variant_builder_end(&b), nullptr, nullptr, nullptr, nullptr, nullptr);
}

Responder make_responder(std::shared_ptr<BridgeCallState> call) {
    auto answer = [call](bool ok, std::string text) {
        // From the handler itself this runs at once; from anywhere else, later.
        on_main([call, answer = BridgeAnswer{ok, std::move(text)}]() mutable {
            if (call->in_handler) {
                call->at_once = std::move(answer);
            } else {
                settle_later(*call, answer);
            }
        });
    };
    return Responder([answer](Reply value) { answer(true, reply_text(value)); },
                     [answer](Reply value) {
                         answer(false,
                                value.is_string() ? value.get<std::string>() : reply_text(value));
                     });
}

// Replies inside the handler, in the message's own context: undefined tells the page
// that the answer comes later.
void reply_now(JSCValue* message, WebKitScriptMessageReply* reply,
               const std::optional<BridgeAnswer>& answer) {
    JSCContext* js = jsc_value_get_context(message);
    if (answer && !answer->ok) {
        webkit_script_message_reply_return_error_message(reply, answer->text.c_str());
        return;
    }
    JSCValue* v =
        answer ? jsc_value_new_string(js, answer->text.c_str()) : jsc_value_new_undefined(js);
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
}

std::string unknown_command(const std::string& command) {
    return "Command " + command + " not found";
}

void deliver_event(const std::string& event, const std::string& payload_json,
                   const std::string& target) {
    if (!g_shell || !g_shell->view) return;
    for (const auto& l : g_shell->subscriptions.listeners(event)) {
        if (!target.empty() && !l.target.empty() && l.target != target) continue;
        std::string record = event_record(event, l.id, payload_json);
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&b, "{sv}", "h",
                              g_variant_new_double(static_cast<double>(l.handler)));
        g_variant_builder_add(&b, "{sv}", "r", g_variant_new_string(record.c_str()));
        webkit_web_view_call_async_javascript_function(
            g_shell->view, "window.__veyoShell && window.__veyoShell.__deliver(h, r);", -1,
            g_variant_builder_end(&b), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

void open_url(const std::string& url, const Responder& r);

// Carries out a decoded window operation on the one window.
void run_window_op(const WindowCall& call, const Responder& r) {
    if (!g_shell->window) return r.reject_text("window not found");
    GtkWindow* w = GTK_WINDOW(g_shell->window);
    const std::string& op = call.op;
    if (op == "is_fullscreen") return r.resolve(g_shell->fullscreen);
    if (op == "is_visible")
        return r.resolve(static_cast<bool>(gtk_widget_get_visible(g_shell->window)));
    if (op == "is_maximized") return r.resolve(static_cast<bool>(gtk_window_is_maximized(w)));
    if (op == "set_fullscreen") call.value ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w);
    if (op == "show") gtk_widget_show(g_shell->window);
    if (op == "set_focus") gtk_window_present(w);
    if (op == "minimize") gtk_window_iconify(w);
    if (op == "maximize") gtk_window_maximize(w);
    if (op == "unmaximize") gtk_window_unmaximize(w);
    if (op == "center") gtk_window_set_position(w, GTK_WIN_POS_CENTER_ALWAYS);
    if (op == "close") gtk_window_close(w);
    // GTK has no per-window "minimisable" switch; minimising always works.
    r.resolve(nullptr);
    if (op == "destroy") {
        // After the reply has been handed over: the view goes with the window.
        on_main([] {
            if (g_shell->window) gtk_widget_destroy(g_shell->window);
        });
    }
}

// Shell commands; returns false when the shell does not offer the command.
bool run_shell_command(const std::string& cmd, const std::string& args_text, const Responder& r) {
    auto decoded = decode_shell_command(cmd, args_text);
    if (!decoded) return false;
    if (!*decoded) {
        r.reject_text(decoded->error());
        return true;
    }
    std::visit(
        [&](auto& call) {
            using Call = std::decay_t<decltype(call)>;
            if constexpr (std::is_same_v<Call, ListenCall>) {
                r.resolve(g_shell->subscriptions.listen(call.event, call.target, call.handler));
            } else if constexpr (std::is_same_v<Call, UnlistenCall>) {
                if (call.event) g_shell->subscriptions.unlisten(*call.event, call.event_id);
                r.resolve(nullptr);
            } else if constexpr (std::is_same_v<Call, EmitCall>) {
                deliver_event(call.event, call.payload_json, "");
                r.resolve(nullptr);
            } else if constexpr (std::is_same_v<Call, WindowCall>) {
                run_window_op(call, r);
            } else if constexpr (std::is_same_v<Call, FetchCall>) {
                Scope scope =
                    command_scope(g_shell->table, cmd, Caller{kMainWindow, kMainWindow, true});
                std::thread([request = std::move(call.request), scope = std::move(scope), r] {
                    auto reply = http_fetch(request, scope);
                    if (reply) {
                        r.resolve(fetch_reply(*reply));
                    } else {
                        r.reject_text(reply.error());
                    }
                }).detach();
            } else {
                open_url(call.url, r);
            }
        },
        decoded->value());
    return true;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer) {
    std::string text;
    if (jsc_value_is_string(value)) {
        gchar* s = jsc_value_to_string(value);
        text = s;
        g_free(s);
    }
    auto decoded = decode_bridge_message(text, g_shell->secret);
    if (!decoded) {
        reply_now(value, reply, BridgeAnswer{false, decoded.error()});
        return TRUE;
    }
    auto call = std::make_shared<BridgeCallState>();
    call->id = decoded->id;
    call->document = g_shell->document;
    Responder r = make_responder(call);
    Caller caller{kMainWindow, kMainWindow, top_is_ours()};
    if (auto grant = check_command(g_shell->table, decoded->command, caller); !grant) {
        r.reject_text(grant.error());
    } else {
        bool known = false;
        if (decoded->command.rfind("plugin:", 0) == 0) {
            known = run_shell_command(decoded->command, decoded->args_json, r);
        } else if (g_shell->hooks.command) {
            known = g_shell->hooks.command(decoded->command, decoded->args_json, r);
        }
        if (!known) r.reject_text(unknown_command(decoded->command));
    }
    call->in_handler = false;
    reply_now(value, reply, call->at_once);
    return TRUE;
}

// --- navigation, new windows, opener ----------------------------------------------

void open_url(const std::string& url, const Responder& r) {
    if (!g_shell->policy.opener_allows(url)) {
        r.reject_text("Not allowed to open url " + url);
        return;
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string why = error ? error->message : "no handler";
        if (error) g_error_free(error);
        r.reject_text("Failed to open url " + url + ": " + why);
        return;
    }
    r.resolve(nullptr);
}

// A frame's document at the app's own origin would share it with the top document, and
// so reach the page interface. WebKit tells which frame a load is for only once the answer
// comes, so that is where it is refused (the app scheme has answered by then: it serves
// only the app's own files).
bool frame_document_refused(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return false;
    auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(resp)) return false;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(resp));
    if (g_shell->policy.frame_document(uri)) return false;
    std::fprintf(stderr, "[veyo-shell] refused a frame at the app's own origin (%s)\n",
                 uri ? uri : "");
    return true;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    if (frame_document_refused(decision, type)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        std::string uri = webkit_uri_request_get_uri(req);
        if (g_shell->policy.open_new_window_externally(
                uri, webkit_navigation_action_is_user_gesture(action))) {
            Responder log_failure([](Reply) {},
                                  [](Reply e) {
                                      std::fprintf(stderr, "[veyo-shell] %s\n",
                                                   e.get<std::string>().c_str());
                                  });
            open_url(uri, log_failure);
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!g_shell->policy.navigation(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (!webkit_response_policy_decision_is_main_frame_main_resource(resp) &&
            !g_shell->loopback_fenced) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (webkit_response_policy_decision_is_main_frame_main_resource(resp)) {
            // The top frame never leaves the app's own origin.
            const char* uri =
                webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(resp));
            if (!g_shell->policy.top_document(uri)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
    }
    return FALSE;
}

// A top-frame load elsewhere that fails before any answer (a name that does not resolve)
// would otherwise put WebKit's error page, with the foreign address, in the window.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer) {
    return g_shell->policy.top_document(uri) ? FALSE : TRUE;
}

// Said on stderr: an ended page process otherwise leaves only a blank window and, under
// WebDriver, a closed session, with nothing in the log to tell a crash from the rest.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                          ? "exceeded its memory limit"
                          : "was ended";
    std::fprintf(stderr, "[veyo-shell] the page's web process %s\n", why);
}

// A new top document. The old one is gone, and with it every callback its subscriptions
// point at and every promise its calls wait on: the new page's callbacks and calls reuse
// the same ids. And a top document that is not the app's own got past the navigation lock
// (WebKit asks no response decision for about: pages, and cannot say which frame asks for
// `about:srcdoc`): the app takes the window back at once, so the full-screen window never
// sits on a page without its controls.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    ++g_shell->document;
    g_shell->subscriptions.clear();
    const char* uri = webkit_web_view_get_uri(view);
    if (g_shell->policy.top_document(uri)) return;
    std::fprintf(stderr, "[veyo-shell] the top document left the app (%s); loading the app again\n",
                 uri ? uri : "");
    webkit_web_view_load_uri(view, g_shell->start_url.c_str());
}

// Pages get no downloads: without this WebKit writes whatever an <a download> names into
// the home folder, unasked.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    std::fprintf(stderr, "[veyo-shell] refused a download of %s\n", uri ? uri : "");
    webkit_download_cancel(download);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// window.close() or a driver closing the session: the same road as the window system's
// close request.
void on_view_close(WebKitWebView*, gpointer) {
    if (g_shell->window) gtk_window_close(GTK_WINDOW(g_shell->window));
}

// --- window -------------------------------------------------------------------------

// For the start-up benchmark only: a line on standard output when the window first maps.
gboolean on_first_map(GtkWidget*, GdkEvent*, gpointer) {
    static bool once = false;
    if (!once && g_getenv("VEYO_BENCH_MARKS")) {
        once = true;
        std::printf("bench-mark window-shown\n");
        std::fflush(stdout);
    }
    return FALSE;
}

// For the start-up benchmark only: the bench page retitles itself from its first script.
void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
    static bool once = false;
    const char* title = webkit_web_view_get_title(view);
    if (!once && title && (g_str_equal(title, "first-script") || g_str_equal(title, "ready"))) {
        once = true;
        std::printf("bench-mark first-script\n");
        std::fflush(stdout);
    }
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer) {
    g_shell->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
    if (g_shell->subscriptions.has_listener("veyo://close-requested", kMainWindow)) {
        deliver_event("veyo://close-requested", "null", kMainWindow);
        return TRUE;
    }
    if (g_shell->hooks.exit_requested && g_shell->hooks.exit_requested()) return TRUE;
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer) {
    g_shell->window = nullptr;
    g_shell->view = nullptr;
    // The last window went away: the shell asks to exit, which may be vetoed (the loop
    // then keeps running until the exit sequence ends the process).
    if (g_shell->hooks.exit_requested && g_shell->hooks.exit_requested()) return;
    exit_loop(0);
}

void rules_ready(PendingRules* pending, WebKitUserContentFilter* filter) {
    pending->filter = filter;
    pending->done = true;
    if (pending->waiting) g_main_loop_quit(pending->waiting);
}

constexpr const char* kAssetRulesId = "veyo-frames";
constexpr const char* kLoopbackRulesId = "veyo-loopback";

// Compiled rules under other names (an earlier version's) are of no more use; both of
// ours stay, whichever finishes first.
void remove_other_rules(WebKitUserContentFilterStore* store) {
    webkit_user_content_filter_store_fetch_identifiers(
        store, nullptr,
        [](GObject* object, GAsyncResult* result, gpointer) {
            auto* store = WEBKIT_USER_CONTENT_FILTER_STORE(object);
            gchar** ids = webkit_user_content_filter_store_fetch_identifiers_finish(store, result);
            for (gchar** id = ids; id && *id; ++id) {
                if (std::string_view(*id) != kAssetRulesId &&
                    std::string_view(*id) != kLoopbackRulesId)
                    webkit_user_content_filter_store_remove(store, *id, nullptr, nullptr, nullptr);
            }
            g_strfreev(ids);
        },
        nullptr);
}

// Where the rules may be compiled, in order. A full disk, a read-only or over-quota home or
// a file in the way must not leave every frame blocked while another place works.
enum class RulePlace { data_folder, runtime_folder, private_folder };
constexpr RulePlace kRulePlaces[] = {RulePlace::data_folder, RulePlace::runtime_folder,
                                     RulePlace::private_folder};

// The store folder of a place, made where it is ours to make; empty when it cannot be.
std::string rule_folder(RulePlace place) {
    switch (place) {
        case RulePlace::data_folder:
            if (g_shell->options.data_dir.empty()) return {};
            return g_shell->options.data_dir + "/content-rules";
        case RulePlace::runtime_folder: {
            // Ours, owner-only: WebKit would make its store folder open to all.
            const std::string ours =
                std::string(g_get_user_runtime_dir()) + "/" + build_config::kAppIdentifier;
            if (g_mkdir_with_parents(ours.c_str(), 0700) != 0) {
                std::fprintf(stderr, "[veyo-shell] no folder %s for the content rules: %s\n",
                             ours.c_str(), g_strerror(errno));
                return {};
            }
            return ours + "/content-rules";
        }
        case RulePlace::private_folder:
            if (g_shell->private_rules_dir.empty()) {
                GError* error = nullptr;
                gchar* made = g_dir_make_tmp("veyo-rules-XXXXXX", &error);
                if (!made) {
                    std::fprintf(stderr,
                                 "[veyo-shell] no private folder for the content rules: %s\n",
                                 error->message);
                    g_error_free(error);
                    return {};
                }
                g_shell->private_rules_dir = made;
                g_free(made);
            }
            return g_shell->private_rules_dir + "/content-rules";
    }
    return {};
}

void try_next_rule_place(PendingRules* pending);

void rules_compiled(GObject* object, GAsyncResult* result, gpointer data) {
    auto* p = static_cast<PendingRules*>(data);
    GError* error = nullptr;
    WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &error);
    if (error) {
        std::fprintf(stderr, "[veyo-shell] content rules %s refused in %s: %s\n", p->id.c_str(),
                     webkit_user_content_filter_store_get_path(p->store), error->message);
        g_error_free(error);
        g_clear_object(&p->store);
        try_next_rule_place(p);
        return;
    }
    remove_other_rules(p->store);
    rules_ready(p, filter);
}

// Compiles the rules in the next place that can be made; ready without rules once none
// is left.
void try_next_rule_place(PendingRules* pending) {
    while (pending->place < std::size(kRulePlaces)) {
        const std::string folder = rule_folder(kRulePlaces[pending->place++]);
        if (folder.empty()) continue;
        pending->store = webkit_user_content_filter_store_new(folder.c_str());
        webkit_user_content_filter_store_save(pending->store, pending->id.c_str(), pending->source,
                                              nullptr, rules_compiled, pending);
        return;
    }
    rules_ready(pending, nullptr);
}

// Starts compiling content rules from the built-in text. A compiled copy found in any of
// the places is never loaded instead: WebKit cannot tell whether it was made from our
// text, and whoever could change it would open what the rules close.
PendingRules* start_rules(const char* id, const std::string& rules) {
    auto* pending = new PendingRules;
    pending->source = g_bytes_new(rules.data(), rules.size());
    pending->id = id;
    try_next_rule_place(pending);
    return pending;
}

// The rules that keep frames from the asset scheme start with the shell.
void start_content_rules() {
    g_shell->rules = start_rules(kAssetRulesId, asset_scheme_content_rules());
}

// Waits (in a loop of its own) for the rules; null when no place took them or none were
// started.
WebKitUserContentFilter* take_content_rules(PendingRules*& slot) {
    PendingRules* pending = slot;
    if (!pending) return nullptr;
    if (!pending->done) {
        pending->waiting = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(pending->waiting);
        g_main_loop_unref(pending->waiting);
    }
    WebKitUserContentFilter* filter = pending->filter;
    g_bytes_unref(pending->source);
    g_clear_object(&pending->store);
    delete pending;
    slot = nullptr;
    return filter;
}

// Loopback as the page may reach it: the offline server's and the stand-in's origins, and
// a development server the page itself comes from (its updates come over ws:).
void start_loopback_rules() {
    if (g_shell->loopback_rules) {
        WebKitUserContentFilter* stale = take_content_rules(g_shell->loopback_rules);
        if (stale) webkit_user_content_filter_unref(stale);
    }
    std::vector<std::string> allowed = g_shell->policy.loopback_origins();
    for (const auto& origin : g_shell->policy.page_origins()) {
        if (!origin.starts_with("http://")) continue;
        allowed.push_back(origin);
        allowed.push_back("ws://" + origin.substr(7));
    }
    g_shell->loopback_rules = start_rules(
        kLoopbackRulesId, loopback_content_rules(allowed, g_shell->policy.machine_hosts()));
}

// Adds the rules to the view; false when there are none (refused, or the window was
// closed while they compiled).
bool add_rules(WebKitUserContentFilter* filter) {
    if (!filter) return false;
    bool added = g_shell->view != nullptr;
    if (added)
        webkit_user_content_manager_add_filter(
            webkit_web_view_get_user_content_manager(g_shell->view), filter);
    webkit_user_content_filter_unref(filter);
    return added;
}

// The private folder goes as soon as WebKit holds the rules compiled there (it keeps the
// file open and shares it by that), so that an abrupt end leaves nothing behind.
void remove_private_rules_folder() {
    if (g_shell->private_rules_dir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(g_shell->private_rules_dir, ignored);
    g_shell->private_rules_dir.clear();
}

// The page shows a message where a lesson would show instead of a frame that stays
// empty: it reads the flag from the first script of every app document on. A document
// already there (a test driver may load one while the rules compile) gets it at once.
void tell_page_frames_blocked() {
    if (!g_shell->view) return;
    static constexpr const char* kFlag = "window.__VEYO_FRAMES_BLOCKED__ = true;";
    WebKitUserScript* script =
        webkit_user_script_new(kFlag, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(g_shell->view),
                                           script);
    webkit_user_script_unref(script);
    if (top_is_ours())
        webkit_web_view_evaluate_javascript(g_shell->view, kFlag, -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
}

// Lesson pages run in frames: they must not load the asset scheme. Until the rules
// hold (or when WebKit refuses them) the scheme refuses everything instead. Nor may
// they reach another program on this machine, and they are not under the page's
// policy: until those rules hold (or when WebKit refuses them) no frame loads at all.
void fence_frames() {
    g_shell->asset_scheme_fenced = add_rules(take_content_rules(g_shell->rules));
    // A set-up that never named the offline server: the other loopback origins still hold.
    if (!g_shell->loopback_rules) start_loopback_rules();
    g_shell->loopback_fenced = add_rules(take_content_rules(g_shell->loopback_rules));
    remove_private_rules_folder();
    if (!g_shell->loopback_fenced) {
        std::fprintf(stderr, "[veyo-shell] no loopback rules: frames will not load\n");
        tell_page_frames_blocked();
    }
}

WebKitWebView* create_view(bool automation) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    std::string script = page_interface_script(g_shell->secret, g_shell->policy.page_origins());
    WebKitUserScript* us =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "veyo", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::veyo", G_CALLBACK(on_script_message),
                     nullptr);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, g_getenv("VEYO_DEVTOOLS") != nullptr);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_user_agent_with_application_details(settings, build_config::kShellName,
                                                            build_config::kVersion);
    if (draw_without_compositing(g_getenv, "/dev/dri"))
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g_shell->context, "user-content-manager",
                     ucm, "settings", settings, "website-policies", policies,
                     "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_unref(policies);
    g_object_unref(settings);
    g_object_unref(ucm);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     nullptr);
    if (g_getenv("VEYO_BENCH_MARKS"))
        g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
    return view;
}

void create_window() {
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(win);
    gtk_window_set_title(w, build_config::kProductName);
    gtk_window_set_default_size(w, 1280, 720);
    GdkGeometry hints{};
    hints.min_width = 800;
    hints.min_height = 450;
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(w, FALSE);
    // Kept resizable at the toolkit level: a fixed-size window keeps its size when made
    // full screen. The page offers no way to resize it.
    gtk_window_set_resizable(w, TRUE);
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(window_icon_rgba(), GDK_COLORSPACE_RGB, TRUE, 8, 32,
                                               32, 32 * 4, nullptr, nullptr);
    gtk_window_set_icon(w, icon);
    g_object_unref(icon);
    gtk_window_maximize(w);
    g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state), nullptr);
    g_signal_connect(win, "map-event", G_CALLBACK(on_first_map), nullptr);
    g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), nullptr);
    g_signal_connect(win, "destroy", G_CALLBACK(on_destroy), nullptr);
    gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(g_shell->view));
    gtk_widget_show(GTK_WIDGET(g_shell->view));
    g_shell->window = win;
}

void show_main_window() {
    if (!g_shell->window) return;
    GtkWindow* w = GTK_WINDOW(g_shell->window);
    gtk_window_fullscreen(w);
    gtk_widget_show(g_shell->window);
    gtk_window_present(w);
}

// --- automation ---------------------------------------------------------------------

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
    if (!g_shell->view) return nullptr;
    show_main_window();
    return g_shell->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, build_config::kShellName);
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

// Persistent cookies, if any, go to `cookies` in the data folder. Saying so starts WebKit's
// network process, which the page's load starts anyway; so in a normal start this comes
// right after the load is asked for. The message still reaches the network process before
// any page can ask it for a cookie: a page's connection to it is only made later, from the
// loop, when the new web process asks for one. A test driver may load pages from the
// rules' loop, so under automation it comes with the context.
void keep_cookies() {
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(g_shell->context);
    std::string cookies = (std::filesystem::path(g_shell->options.data_dir) / "cookies").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

WebKitWebContext* create_context(bool automation) {
    const std::string& dir = g_shell->options.data_dir;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", dir.c_str(), "base-cache-directory", dir.c_str(), nullptr);
    auto* ctx = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);

    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
    for (const char* scheme : {kAppScheme, kOfflineScheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(sec, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme);
    }
    // The asset scheme is secure but not CORS-enabled: other origins cannot read it. The
    // view's content rules keep frames from loading it at all (see fence_frames).
    webkit_security_manager_register_uri_scheme_as_secure(sec, kAssetScheme);
    webkit_web_context_register_uri_scheme(ctx, kAppScheme, serve_app, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(ctx, kAssetScheme, serve_asset, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(ctx, kOfflineScheme, serve_offline, nullptr, nullptr);
    if (automation) {
        webkit_web_context_set_automation_allowed(ctx, TRUE);
        g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
    g_signal_connect(ctx, "download-started", G_CALLBACK(on_download_started), nullptr);
    return ctx;
}

// The window, the view and the web context go, in that order.
void release_window() {
    if (g_shell->window) {
        g_signal_handlers_disconnect_by_func(g_shell->window,
                                             reinterpret_cast<gpointer>(on_destroy), nullptr);
        gtk_widget_destroy(g_shell->window);
        g_shell->window = nullptr;
    }
    if (g_shell->view) g_object_unref(g_shell->view);
    g_shell->view = nullptr;
    if (g_shell->context) g_object_unref(g_shell->context);
    g_shell->context = nullptr;
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    remove_private_rules_folder();
}

// A failed set-up: the window was never shown and no page loaded.
int setup_failed(const std::string& error) {
    release_window();
    std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
    g_shell = nullptr;
    return 1;
}

// Whether a folder takes a file well larger than compiled rules (a few KiB).
bool takes_files(const std::string& folder) {
    std::string probe = folder + "/veyo-probe-XXXXXX";
    const int fd = g_mkstemp_full(probe.data(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const std::array<char, 64 * 1024> block{};
    std::size_t written = 0;
    while (written < block.size()) {
        const ssize_t n = ::write(fd, block.data() + written, block.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return written == block.size();
}

// WebKit writes compiled content rules to a file in the temporary folder, which GLib names
// once per process (TMPDIR, else /tmp), and then moves it to the rules' place: with that
// folder unwritable or full, no place takes the rules. The per-user runtime folder then
// stands in for it, for the program and the web view's processes alike. Runs before
// anything reads the temporary folder and before any other thread exists.
void choose_temp_folder() {
    const char* set = g_getenv("TMPDIR");
    const std::string named = set && *set ? set : "/tmp";
    if (takes_files(named)) return;
    const std::string runtime = g_get_user_runtime_dir();
    if (!takes_files(runtime)) {
        std::fprintf(stderr, "[veyo-shell] neither the temporary folder %s nor %s takes files\n",
                     named.c_str(), runtime.c_str());
        return;
    }
    std::fprintf(stderr, "[veyo-shell] the temporary folder %s takes no files; using %s\n",
                 named.c_str(), runtime.c_str());
    g_setenv("TMPDIR", runtime.c_str(), TRUE);
}

}  // namespace

Result<void> start_toolkit(int& argc, char**& argv) {
    if (g_toolkit_started) return Ok();
    g_main_thread.store(std::this_thread::get_id());
    choose_temp_folder();
    StartupStep step("gtk-init");
    if (gtk_init_check(&argc, &argv)) {
        g_toolkit_started = true;
        return Ok();
    }
    // The name given by --display, else the one the environment gives.
    const char* named = gdk_get_display_arg_name();
    if (!named || !*named) named = g_getenv("DISPLAY");
    if ((!named || !*named) && g_getenv("WAYLAND_DISPLAY") && *g_getenv("WAYLAND_DISPLAY"))
        named = g_getenv("WAYLAND_DISPLAY");
    if (!named || !*named)
        return Err(
            std::string("Cannot open a display: DISPLAY is not set; the window needs a "
                        "graphical session"));
    return Err(std::string("Cannot open display \"") + named +
               "\"; the window needs a graphical session");
}

int run(int& argc, char**& argv, const ShellOptions& options,
        std::shared_ptr<const AppContext> app_context, ShellHooks hooks) {
    if (auto started = start_toolkit(argc, argv); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    auto shell = std::make_unique<Shell>();
    g_shell = shell.get();
    shell->options = options;
    shell->hooks = std::move(hooks);
    shell->secret = make_launch_secret();
    shell->table = app_context->permissions;
    shell->connect_sources = app_context->connect_sources;
    shell->csp = content_security_policy(shell->connect_sources, app_context->loopback_origins);
    shell->policy = WindowPolicy(app_context->page_origins, app_context->loopback_origins,
                                 command_scope(shell->table, "plugin:opener|open_url",
                                               Caller{kMainWindow, kMainWindow, true}),
                                 this_machine_url_hosts());
    shell->start_url = app_context->start_url;

    // The back end's start-up runs beside the window's: the context waits only for the web
    // view's old storage to be gone.
    if (shell->hooks.toolkit_ready) {
        std::optional<StartupStep> step{std::in_place, "storage-wait"};
        auto ok = shell->hooks.toolkit_ready();
        step.reset();
        if (!ok) return setup_failed(ok.error());
    }
    {
        StartupStep step("context");
        shell->context = create_context(options.automation);
        if (options.automation) keep_cookies();
    }
    start_content_rules();
    {
        StartupStep step("view");
        shell->view = create_view(options.automation);
        g_object_ref_sink(shell->view);
    }
    {
        StartupStep step("window");
        create_window();
    }
    // Set-up ends before anything can load the page or show the window (a test driver's
    // session too, which the loop below serves).
    if (shell->hooks.setup) {
        std::optional<StartupStep> step{std::in_place, "setup"};
        auto ok = shell->hooks.setup();
        step.reset();
        if (!ok) {
            for (PendingRules** slot : {&shell->rules, &shell->loopback_rules})
                if (WebKitUserContentFilter* unused = take_content_rules(*slot))
                    webkit_user_content_filter_unref(unused);
            return setup_failed(ok.error());
        }
    }
    // The rules are waited for in a loop of their own, which also serves a test driver's
    // requests: the view must exist by then, or the driver's session gets none.
    {
        StartupStep step("rules");
        fence_frames();
    }
    if (!shell->loop_quit_early) {
        if (!options.automation) {
            {
                StartupStep step("load-start");
                webkit_web_view_load_uri(shell->view, shell->start_url.c_str());
                keep_cookies();
            }
            StartupStep step("show");
            show_main_window();
        }
        shell->loop_running = true;
        gtk_main();
        shell->loop_running = false;
    }
    // The view and its context go before the final clean-up touches their folders.
    release_window();
    if (shell->hooks.final_exit) shell->hooks.final_exit();
    int code = shell->exit_code;
    g_shell = nullptr;
    return code;
}

void allow_offline_server(std::uint16_t port) {
    g_shell->policy.allow_loopback_origin(offline_server_origin(port));
    g_shell->csp =
        content_security_policy(g_shell->connect_sources, g_shell->policy.loopback_origins());
    // Compiled on WebKit's thread while set-up goes on; waited for before the page loads.
    start_loopback_rules();
}

void emit_event(const std::string& event, const std::string& payload_json) {
    on_main([event, payload_json] { deliver_event(event, payload_json, ""); });
}

void hide_main_window() {
    on_main([] {
        if (g_shell && g_shell->window) gtk_widget_hide(g_shell->window);
    });
}

void exit_loop(int code) {
    on_main([code] {
        if (!g_shell) return;
        g_shell->exit_code = code;
        if (g_shell->loop_running) {
            gtk_main_quit();
        } else {
            g_shell->loop_quit_early = true;
        }
    });
}

void watch_exit_signals(std::function<void(const char* origin)> on_signal) {
    g_shell->on_signal = std::move(on_signal);
    auto handler = [](gpointer origin) -> gboolean {
        if (g_shell && g_shell->on_signal) g_shell->on_signal(static_cast<const char*>(origin));
        return G_SOURCE_CONTINUE;
    };
    g_unix_signal_add(SIGINT, handler, const_cast<char*>("ctrl_c"));
    g_unix_signal_add(SIGTERM, handler, const_cast<char*>("app_quit"));
}

}  // namespace veyo::shell
