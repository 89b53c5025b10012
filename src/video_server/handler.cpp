/*
 * Answers an offline request by turning its token into the record of a stored file and building
 * the response around it. Paths under "/t/" lead to a single asset and those under "/b/" to one
 * file of a bundle. Both routes resolve the token and end in the same kind of record. After that
 * the size is settled, the methods are told apart, the range is read and the file is opened last.
 * Bundle files enter the registry on first use, and a registered one is returned without another
 * look at the manifest entry's file on disk.
 */
#include "video_server/handler.h"

#include <optional>
#include <utility>

#include "common/percent.h"
#include "common/utf8.h"
#include "lesson/bundle_path.h"
#include "lesson/content_type.h"
#include "video_server/byte_range.h"

namespace veyo::video_server {
namespace {

// Lookup and registration must build the id the same way, or a registered file is not found again.
// Item "v1" with index 2 gives "v1_bundle_2". The index is a position in the manifest, so an id
// keeps its meaning only while that order stays the same.
std::string bundle_asset_id(const std::string& item_id, std::size_t index) {
    return item_id + "_bundle_" + std::to_string(index);
}

Result<lesson::RegisteredAsset> register_indexed_file(const OfflineServeState& state,
                                                      const std::string& lesson_id,
                                                      const std::string& item_id, std::size_t index,
                                                      const std::vector<BundleFileInfo>& files) {
    // register_bundle_file passes on its caller's index unchecked, so this test protects the
    // accesses to files[index] below.
    if (index >= files.size())
        return Err("Bundle file index out of range: " + std::to_string(index));
    const std::string asset_id = bundle_asset_id(item_id, index);
    auto path = state.asset_file_path(lesson_id, asset_id);
    if (!path.ok()) return std::move(path).take_error();
    std::error_code ec;
    // The overload with an error code does not throw for file system errors. An unreadable status
    // and a missing file get the same answer.
    const auto status = std::filesystem::status(*path, ec);
    if (ec || !std::filesystem::exists(status))
        return Err("Bundle file not downloaded: " + files[index].path);
    // Type and size come from the manifest, not from the disk. A size of 0 makes serve() measure
    // the file, and a size that is too large is noticed there when the file is opened.
    lesson::RegisteredAsset record{*path, lesson_id, asset_id, files[index].content_type,
                                   files[index].size_bytes};
    VEYO_TRY(lesson::register_asset(state.registry, record));
    return record;
}

Result<lesson::RegisteredAsset> asset_route(const OfflineServeState& state, std::string_view rest) {
    // The whole remainder must be the token, so a further slash after it is refused.
    auto token = check_token_segment(rest);
    if (!token.ok()) return std::move(token).take_error();
    auto entry = lesson::resolve_stream_token(state.tokens, *token);
    if (!entry.ok()) return std::move(entry).take_error();
    // A token opens only its own kind of route, so a bundle token is refused here even while it is
    // valid.
    if (!entry->target.is_asset()) return Err("Forbidden");
    auto found = lesson::find_registered_asset(state.registry, entry->lesson_id, entry->target.id);
    if (!found.ok()) return std::move(found).take_error();
    // Unlike the bundle route, this one registers nothing on demand. The asset must already be in
    // the registry.
    if (!found->has_value()) return Err("Stream asset not registered");
    // The first star unwraps the Result, the second the optional inside it.
    return std::move(**found);
}

Result<lesson::RegisteredAsset> bundle_route(const OfflineServeState& state,
                                             std::string_view rest) {
    // Only the first slash separates: "TOKEN/a/b.html" gives the token "TOKEN" and the path
    // "a/b.html".
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return Err("Bad Request: missing bundle path");
    auto token = check_token_segment(rest.substr(0, slash));
    if (!token.ok()) return std::move(token).take_error();
    auto entry = lesson::resolve_stream_token(state.tokens, *token);
    if (!entry.ok()) return std::move(entry).take_error();
    if (!entry->target.is_bundle()) return Err("Forbidden");
    // The path is decoded only after the token has passed, so a bad token is reported before a bad
    // path.
    auto path = decode_bundle_path(rest.substr(slash + 1));
    if (!path.ok()) return std::move(path).take_error();
    return resolve_bundle_file(state, entry->lesson_id, entry->target.id, *path);
}

}  // namespace

Result<std::string> check_token_segment(std::string_view segment) {
    const std::string_view token = trim_unicode_whitespace(segment);
    if (token.empty() || token.find('/') != std::string_view::npos) return Err("Forbidden");
    return std::string(token);
}

Result<std::string> decode_bundle_path(std::string_view text) {
    // The fragment and query are cut before decoding, so that an escaped "?" stays part of the
    // name: "a%3Fb.html?v=2" gives "a?b.html".
    text = text.substr(0, text.find('#'));
    text = text.substr(0, text.find('?'));
    // Decoding has to come before the search for "..", or "%2e%2e/x" would pass as an ordinary
    // name.
    std::string decoded = decode_utf8_lossy(percent_decode(text));
    if (decoded.empty()) return Err("Bad Request: empty bundle path");
    std::string_view rest = decoded;
    // Whole segments are compared, so "a..b" is accepted and "a/.." is not. The test stands before
    // the break so that the last segment is checked too.
    for (;;) {
        const size_t slash = rest.find('/');
        if (rest.substr(0, slash) == "..") return Err("Forbidden: path traversal");
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return decoded;
}

Result<lesson::RegisteredAsset> resolve_bundle_file(const OfflineServeState& state,
                                                    const std::string& lesson_id,
                                                    const std::string& item_id,
                                                    const std::string& decoded_path) {
    auto files = state.bundle_files(lesson_id, item_id);
    if (!files.ok()) return std::move(files).take_error();
    // The requested path only selects a manifest entry, and the file's location is then derived
    // from the asset id. If several entries match, the first one decides.
    for (std::size_t i = 0; i < files->size(); ++i) {
        if (!lesson::same_bundle_path((*files)[i].path, decoded_path)) continue;
        auto known =
            lesson::find_registered_asset(state.registry, lesson_id, bundle_asset_id(item_id, i));
        if (!known.ok()) return std::move(known).take_error();
        if (known->has_value()) return std::move(**known);
        return register_indexed_file(state, lesson_id, item_id, i, *files);
    }
    return Err("Bundle file not found in manifest: " + decoded_path);
}

Result<lesson::RegisteredAsset> register_bundle_file(const OfflineServeState& state,
                                                     const std::string& lesson_id,
                                                     const std::string& item_id,
                                                     std::size_t file_index) {
    // The registry is asked first, so a known file needs no manifest read. The index is checked
    // against the manifest only when no record exists.
    auto known = lesson::find_registered_asset(state.registry, lesson_id,
                                               bundle_asset_id(item_id, file_index));
    if (!known.ok()) return std::move(known).take_error();
    if (known->has_value()) return std::move(**known);
    auto files = state.bundle_files(lesson_id, item_id);
    if (!files.ok()) return std::move(files).take_error();
    return register_indexed_file(state, lesson_id, item_id, file_index, *files);
}

namespace {

Result<OfflineResponse> serve(const OfflineServeState& state, const OfflineRequest& request) {
    const std::string_view path = request.path;
    // Guards the substr(3) below, which throws on a shorter path. A bare "/t/" passes here and is
    // refused later for its empty token.
    if (path.size() < 3) return Err("Forbidden");
    const std::string_view route = path.substr(0, 3), rest = path.substr(3);
    Result<lesson::RegisteredAsset> found = Err("Forbidden");
    if (route == "/t/") {
        found = asset_route(state, rest);
    } else if (route == "/b/") {
        found = bundle_route(state, rest);
    } else {
        return Err("Forbidden");
    }
    if (!found.ok()) return std::move(found).take_error();
    const lesson::RegisteredAsset& asset = *found;

    std::uint64_t total = asset.size_bytes;
    // Zero stands for an unknown size and is measured on disk. A file that really is empty stays
    // at 0.
    if (total == 0) {
        auto size = file_size_at(asset.file_path);
        if (!size.ok()) return std::move(size).take_error();
        total = *size;
    }

    // Methods are told apart only after every lookup: an OPTIONS needs a live token too.
    if (request.method == "OPTIONS") return build_preflight_response();
    if (request.method != "GET" && request.method != "HEAD") return build_status_response(405);
    const std::string content_type =
        lesson::resolve_content_type(asset.content_type, asset.asset_id, {});
    // HEAD is answered before the range is read, so a Range header has no effect on it, not even a
    // malformed one.
    if (request.method == "HEAD") return build_head_response(content_type, total);

    std::optional<std::string_view> range_value;
    // This is a view into the request's own string, so the request must outlive it.
    if (request.range) range_value = *request.range;
    auto range = parse_range_header(range_value, total);
    if (!range.ok()) return std::move(range).take_error();

    ResponseBody body = std::string();
    // False only for an empty file requested without a Range. The body then stays an empty string
    // and the file is not opened.
    if (range->start < range->end) {
        auto file = open_file_for_reading(asset.file_path);
        if (!file.ok()) return std::move(file).take_error();
        // Checked on the descriptor that will be streamed, before any header leaves,
        // so a short file still gets a proper error status.
        const std::uint64_t size = (*file)->size();
        // The total may come from the manifest. With 1000 bytes recorded and 600 stored,
        // "bytes=0-499" is still served, but a request for the whole file fails.
        if (size < range->end)
            return Err("Stored file is shorter than the selected range (" + std::to_string(size) +
                       " < " + std::to_string(range->end) + " bytes)");
        body = FileBody{std::move(*file), range->start, range->length()};
    }
    // The presence of the header decides, not the span, so "bytes=0-" gets a partial response
    // although it covers the whole file.
    if (request.range)
        return build_partial_response(content_type, range->start, range->end, total,
                                      std::move(body));
    return build_full_response(content_type, total, std::move(body));
}

}  // namespace

Result<OfflineResponse> serve_offline_request(const OfflineServeState& state,
                                              const OfflineRequest& request) {
    // Runs as a task on the blocking pool: a throw there must become an answer (500), not
    // the end of the pool thread and of the program.
    try {
        // Errors that serve() returns pass through with their own text, and only exceptions are
        // replaced by the fixed one below.
        return serve(state, request);
    } catch (...) {
        return Err("background task failed");
    }
}

}  // namespace veyo::video_server
