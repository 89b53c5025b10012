#pragma once

// What the window lets documents become and what the link opener may open: plain policy
// on URL texts, asked by the web-view backend at each decision.

#include <string>
#include <string_view>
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
// frame and harmless if the top frame asked. `about:blank` is refused: a frame without a
// source keeps its initial empty document anyway, and the top document must never
// become an empty page. `about:srcdoc` stays for frames with inline content.
bool may_navigate(std::string_view uri, const std::vector<std::string>& origins);

// The link opener: http, https, mailto and tel, and then only what `scope` allows.
bool opener_may_open(const Scope& scope, std::string_view url);

}  // namespace veyo::shell
