// libcurl is loaded when the first request needs it, not with the program: the library and
// the ones it pulls in (TLS, LDAP, SASL, SSH, RTMP) cost every start several milliseconds
// before main(), while nothing needs them until the page's first request. The program is
// not linked against libcurl; these are the functions the HTTP client calls, each handing
// over to the library opened on first use (RTLD_LOCAL: its symbols stay its own).
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <string>
#include <type_traits>

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

struct Curl {
    void* handle = nullptr;
    std::string failure;  // why the library could not be opened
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
};

Curl open_curl() {
    Curl c;
    c.handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!c.handle) {
        const char* why = dlerror();
        c.failure = std::string("libcurl could not be loaded: ") + (why ? why : kLibrary);
        return c;
    }
    bool all = true;
    auto bind = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(c.handle, name));
        if (!fn) all = false;
    };
    bind(c.global_init, "curl_global_init");
    bind(c.easy_init, "curl_easy_init");
    bind(c.easy_cleanup, "curl_easy_cleanup");
    bind(c.easy_setopt, "curl_easy_setopt");
    bind(c.easy_perform, "curl_easy_perform");
    bind(c.easy_getinfo, "curl_easy_getinfo");
    bind(c.easy_strerror, "curl_easy_strerror");
    bind(c.slist_append, "curl_slist_append");
    bind(c.slist_free_all, "curl_slist_free_all");
    bind(c.url, "curl_url");
    bind(c.url_cleanup, "curl_url_cleanup");
    bind(c.url_set, "curl_url_set");
    bind(c.url_get, "curl_url_get");
    bind(c.url_strerror, "curl_url_strerror");
    bind(c.free, "curl_free");
    if (!all) {
        c.failure = std::string("libcurl could not be loaded: ") + kLibrary +
                    " lacks a function this program needs";
        dlclose(c.handle);
        c.handle = nullptr;
    }
    return c;
}

const Curl& curl() {
    static const Curl c = open_curl();
    return c;
}

}  // namespace

extern "C" {

// The first call of every request; when the library cannot be opened every request ends
// here, and curl_easy_strerror gives the reason.
CURLcode curl_global_init(long flags) {
    return curl().handle ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    return curl().handle ? curl().easy_strerror(code) : curl().failure.c_str();
}

const char* curl_url_strerror(CURLUcode code) {
    return curl().handle ? curl().url_strerror(code) : curl().failure.c_str();
}

// The rest is reached only after curl_global_init succeeded; without the library they
// fail as libcurl does when out of memory.

CURL* curl_easy_init() {
    return curl().handle ? curl().easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    if (curl().handle) curl().easy_cleanup(handle);
}

// Each option takes one value whose type its number tells (curl.h's CURLOPTTYPE_ ranges).
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!curl().handle) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = curl().easy_setopt(handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        rc = curl().easy_setopt(handle, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        rc = curl().easy_setopt(handle, option, va_arg(args, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        rc = curl().easy_setopt(handle, option, va_arg(args, curl_off_t));
    } else {
        rc = curl().easy_setopt(handle, option, va_arg(args, void*));
    }
    va_end(args);
    return rc;
}

CURLcode curl_easy_perform(CURL* handle) {
    return curl().handle ? curl().easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every CURLINFO takes one pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!curl().handle) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    CURLcode rc = curl().easy_getinfo(handle, info, va_arg(args, void*));
    va_end(args);
    return rc;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return curl().handle ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (curl().handle) curl().slist_free_all(list);
}

CURLU* curl_url() {
    return curl().handle ? curl().url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    if (curl().handle) curl().url_cleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    return curl().handle ? curl().url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    return curl().handle ? curl().url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_free(void* p) {
    if (curl().handle) curl().free(p);
}

}  // extern "C"
