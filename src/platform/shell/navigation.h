#pragma once

// What the window lets documents become and what the link opener may open: plain policy
// on URL texts, asked by the web-view backend at each decision.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shell/permissions.h"

namespace veyo::shell {

// "scheme://host[:port]" of an absolute URL with an authority; empty for anything else.
std::string origin_of(std::string_view uri);

// Whether a document at `uri` may be the window's top document: only the page origins
// (the app's own, and a development server in a development build).
bool may_be_top_document(std::string_view uri, const std::vector<std::string>& origins);

// Whether any frame may navigate to `uri`. WebKit asks the same question for the top
// frame and for frames without saying which, so a URL allowed here must be fit for a
// frame and harmless if the top frame asked (the app's own scheme is kept from frames
// once its answer comes: see may_be_frame_document). `about:blank` is refused: a frame without a
// source keeps its initial empty document anyway, and the top document must never
// become an empty page. `about:srcdoc` stays for frames with inline content. Plain http
// only at `loopback_origins` (the offline server's, the stand-in's in a development
// build): any other loopback port is another program's; and https never to a loopback
// host nor to one of `machine_hosts` (this machine's names and addresses).
bool may_navigate(std::string_view uri, const std::vector<std::string>& origins,
                  const std::vector<std::string>& loopback_origins,
                  const std::vector<std::string>& machine_hosts = {});

// Whether a frame (not the top one) may hold a document from `uri`. Never from the app's
// scheme or a page origin, nor a blob of them: such a frame shares the top document's
// origin, and with it the page interface.
bool may_be_frame_document(std::string_view uri, const std::vector<std::string>& origins);

// The link opener: http, https, mailto and tel, and then only what `scope` allows.
bool opener_may_open(const Scope& scope, std::string_view url);

// Every decision of the window about documents and links, in one place. The backend
// asks it with the texts WebKit hands over (null when WebKit has none).
class WindowPolicy {
  public:
    WindowPolicy() = default;
    WindowPolicy(std::vector<std::string> page_origins, std::vector<std::string> loopback_origins,
                 Scope opener_scope, std::vector<std::string> machine_hosts = {})
        : origins_(std::move(page_origins)),
          loopback_(std::move(loopback_origins)),
          machine_(std::move(machine_hosts)),
          opener_(std::move(opener_scope)) {}

    const std::vector<std::string>& page_origins() const { return origins_; }
    const std::vector<std::string>& loopback_origins() const { return loopback_; }
    // This machine's names and addresses, taken at start (see machine_url_hosts).
    const std::vector<std::string>& machine_hosts() const { return machine_; }
    // Frames may also go to `origin`, plain http on loopback.
    void allow_loopback_origin(std::string origin) { loopback_.push_back(std::move(origin)); }
    // The top document may be at `uri` (the app's own origin).
    bool top_document(const char* uri) const;
    // Any frame may go to `uri`.
    bool navigation(const char* uri) const;
    // A frame other than the top one may hold the document at `uri`.
    bool frame_document(const char* uri) const;
    // The opener command may hand `url` to the system.
    bool opener_allows(std::string_view url) const;
    // A request for a new window: only a link the user clicked leaves for the system's
    // handler; every new window is refused either way.
    bool open_new_window_externally(std::string_view uri, bool user_gesture) const;

  private:
    std::vector<std::string> origins_;
    std::vector<std::string> loopback_;
    std::vector<std::string> machine_;
    Scope opener_;
};

}  // namespace veyo::shell
