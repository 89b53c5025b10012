/*
 * Loads libcurl at run time and fills a table of function pointers through which callers reach it.
 * The open either yields a complete table or one with a null handle and a reason, so checking
 * `loaded()` once is enough before any pointer is called. The shared instance is built on the
 * first call and then keeps its result, failure included.
 */
#include "platform/curl_library.h"

#include <dlfcn.h>

#include <type_traits>

namespace veyo::platform {

CurlLibrary open_curl_library(const char* soname) {
    CurlLibrary lib;
    // RTLD_NOW resolves the library's undefined functions here, so a broken dependency shows up as
    // a load failure and not in the middle of a request.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        lib.failure = std::string("the HTTP library could not be loaded: ") + (why ? why : soname);
        return lib;
    }
    const char* missing = nullptr;
    auto bind = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
        if (fn == nullptr && missing == nullptr) missing = name;
    };
    bind(lib.global_init, "curl_global_init");
    bind(lib.easy_init, "curl_easy_init");
    bind(lib.easy_cleanup, "curl_easy_cleanup");
    bind(lib.easy_setopt, "curl_easy_setopt");
    bind(lib.easy_perform, "curl_easy_perform");
    bind(lib.easy_getinfo, "curl_easy_getinfo");
    bind(lib.easy_strerror, "curl_easy_strerror");
    bind(lib.slist_append, "curl_slist_append");
    bind(lib.slist_free_all, "curl_slist_free_all");
    bind(lib.url, "curl_url");
    bind(lib.url_cleanup, "curl_url_cleanup");
    bind(lib.url_set, "curl_url_set");
    bind(lib.url_get, "curl_url_get");
    bind(lib.url_strerror, "curl_url_strerror");
    bind(lib.free, "curl_free");
    if (missing != nullptr) {
        // The table returned is a fresh one, because the pointers already bound in `lib` dangle
        // once the handle is closed.
        dlclose(handle);
        CurlLibrary none;
        none.failure =
            std::string("the HTTP library could not be loaded: ") + soname + " has no " + missing;
        return none;
    }
    lib.handle = handle;
    return lib;
}

const CurlLibrary& curl_library() {
    // Never closed: requests may run until the process ends.
    static const CurlLibrary lib = open_curl_library("libcurl.so.4");
    return lib;
}

}  // namespace veyo::platform
