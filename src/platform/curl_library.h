#pragma once

#include <curl/curl.h>

#include <string>

namespace veyo::platform {

// libcurl, opened when the first request needs it rather than linked: the library and the
// ones it pulls in (TLS, LDAP, SASL, SSH, RTMP) cost every start several milliseconds before
// main(), and nothing needs them until the page's first request. RTLD_LOCAL keeps its
// symbols its own; ours carry no libcurl name.
struct CurlLibrary {
    void* handle = nullptr;
    std::string failure;  // why it could not be opened; empty once it is
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_strerror) url_strerror = nullptr;
    decltype(&::curl_free) free = nullptr;

    bool loaded() const { return handle != nullptr; }
};

// Opens the library of that name and finds every function the client calls; on failure
// nothing is kept open and `failure` says why.
CurlLibrary open_curl_library(const char* soname);

// The system's libcurl, opened once, on the first call.
const CurlLibrary& curl_library();

}  // namespace veyo::platform
