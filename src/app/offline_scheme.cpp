#include "app/offline_scheme.h"

#include <strings.h>

#include <span>

#include "video_server/file_body.h"

namespace veyo::app {

video_server::OfflineRequest offline_request_from(const std::string& method, const std::string& uri,
                                                  const HeaderList& headers) {
    video_server::OfflineRequest req;
    req.method = method;
    std::string rest = uri;
    auto end = rest.find_first_of("?#");
    if (end != std::string::npos) rest.resize(end);
    auto colon = rest.find(':');
    auto slash = rest.find('/');
    bool has_scheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
    if (has_scheme) rest = rest.substr(colon + 1);
    if (rest.starts_with("//")) {
        auto path_at = rest.find('/', 2);
        req.path = path_at == std::string::npos ? "/" : rest.substr(path_at);
    } else if (!rest.empty()) {
        req.path = rest;
    } else {
        req.path = has_scheme || end != std::string::npos ? "/" : "";
    }
    for (const auto& [name, value] : headers) {
        if (strcasecmp(name.c_str(), "range") != 0) continue;
        bool printable = true;
        for (unsigned char c : value)
            printable = printable && (c == '\t' || (c >= 0x20 && c <= 0x7e));
        if (printable) req.range = value;
        break;
    }
    return req;
}

Result<std::string> response_body_bytes(const video_server::ResponseBody& body) {
    if (const auto* text = std::get_if<std::string>(&body)) return *text;
    const auto& file = std::get<video_server::FileBody>(body);
    std::string out(file.length, '\0');
    std::uint64_t got = 0;
    while (got < file.length) {
        auto n = video_server::read_file_at(*file.file, file.offset + got,
                                            std::span<char>(out.data() + got, out.size() - got));
        if (!n) return std::move(n).take_error();
        if (*n == 0) return Err("file shrank while being read");
        got += *n;
    }
    return out;
}

}  // namespace veyo::app
