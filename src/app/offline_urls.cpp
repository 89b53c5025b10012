/*
 * Turns a lesson's stored manifest into something the page can load: a tokenized URL for a media
 * asset or a bundle, or a whole asset as base64. The URL functions look the item up in the
 * manifest, register the file, then issue a token and put it in the URL path, "/t/" for assets and
 * "/b/" for bundles. offline_serve_state gives the request handler the same token store and
 * registry, so it can resolve those URLs later. The remaining functions build the URLs and write
 * the replies as JSON.
 */
#include "app/offline_urls.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "common/file_handle.h"
#include "common/percent.h"
#include "common/utf8.h"
#include "lesson/bundle_path.h"
#include "lesson/content_type.h"
#include "lesson/storage.h"

namespace veyo::app {

using namespace lesson;

namespace {

using video_server::BundleFileInfo;

// Follows symbolic links, and counts a failed lookup as a missing file. A directory at the path
// passes too, since only existence is tested.
bool has_metadata(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(status);
}

// The returned pointer refers to data inside the payload, so the caller must keep the payload
// alive while using it.
Result<const LessonBundle*> find_bundle(const ManifestPayload& payload,
                                        const std::string& item_id) {
    const LessonItem* item = find_payload_item(payload, item_id);
    if (item == nullptr) return Err("Lesson item not found: " + item_id);
    if (!item->assets || !item->assets->bundle) return Err("Item " + item_id + " has no bundle");
    return &*item->assets->bundle;
}

// Writes compact JSON. The replace handler puts U+FFFD in place of invalid UTF-8, where the
// default handler would throw.
std::string dump(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string base64(std::string_view bytes) {
    // Four characters for every started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends. For 5 bytes that is 4 * 2 + 1 = 9; the call returns 8 and the
    // resize below drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    // The length is passed as an int, which holds here because read_whole_file caps its result at
    // 256 MiB.
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    auto file = open_file_for_reading(path);
    if (!file.ok()) return std::move(file).take_error();
    const std::uint64_t size = (*file)->size();
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxOfflineAssetRead)
        return Err("Offline asset is too large to read whole: " + std::to_string(size) +
                   " bytes (limit " + std::to_string(kMaxOfflineAssetRead) + ")");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    // A read may return less than asked for, so it is repeated from the position reached. Bytes
    // added to the file after its size was taken are not read.
    while (got < bytes.size()) {
        auto n = read_file_at(**file, got, {bytes.data() + got, bytes.size() - got});
        if (!n.ok()) return std::move(n).take_error();
        if (*n == 0) break;  // shrank meanwhile: what is there is the file now
        got += *n;
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

video_server::OfflineServeState offline_serve_state(const OfflineAccess& access) {
    // The callbacks capture copies of the payload function and the root rather than access itself,
    // because callers pass a temporary OfflineAccess that is gone before the callbacks run. The
    // state behind the payload function must still outlive the result.
    auto payload = access.get_manifest_payload;
    auto root = access.storage_root;
    return {
        access.tokens,
        access.registry,
        [payload](const std::string& lesson_id,
                  const std::string& item_id) -> Result<std::vector<BundleFileInfo>> {
            auto loaded = payload(lesson_id);
            if (!loaded.ok()) return std::move(loaded).take_error();
            auto bundle = find_bundle(**loaded, item_id);
            if (!bundle.ok()) return std::move(bundle).take_error();
            std::vector<BundleFileInfo> files;
            files.reserve((*bundle)->files.size());
            // Keeps the manifest's order, so an index into the bundle's files also fits this list.
            for (const auto& f : (*bundle)->files)
                files.push_back({f.path, f.content_type, f.size_bytes});
            return files;
        },
        [root](const std::string& lesson_id, const std::string& asset_id) {
            return build_asset_file_path(root, lesson_id, asset_id);
        },
    };
}

std::string build_offline_url(std::uint16_t video_port, std::string_view path) {
    std::string p(path);
    // "t/x" becomes "/t/x" and an empty path becomes "/". Nothing is escaped here, so the caller
    // must pass a path that is already encoded.
    if (!p.starts_with('/')) p.insert(p.begin(), '/');
    if (video_port != 0) return "http://127.0.0.1:" + std::to_string(video_port) + p;
    return std::string(kOfflineScheme) + "://localhost" + p;
}

std::string encode_url_path(std::string_view path) {
    while (path.starts_with('/'))
        path.remove_prefix(1);
    std::string out;
    // Splitting before encoding keeps the separators as plain slashes. Empty pieces inside or at
    // the end survive: "/a//b/" gives "a//b/".
    for (;;) {
        const size_t slash = path.find('/');
        out += percent_encode_segment(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        out.push_back('/');
        path.remove_prefix(slash + 1);
    }
    return out;
}

// Takes the list by value so that the match can be moved out of it. With duplicate ids the first
// entry wins.
std::optional<AssetEntry> find_asset_entry(std::vector<AssetEntry> entries,
                                           std::string_view asset_id) {
    for (auto& entry : entries)
        if (entry.asset_id == asset_id) return std::move(entry);
    return std::nullopt;
}

Result<VideoStreamUrlReply> get_offline_video_stream_url(const OfflineAccess& access,
                                                         const std::string& lesson_id,
                                                         const std::string& asset_id,
                                                         std::optional<std::string> filename) {
    // Reads the database rather than the payload cache, so the lookup sees the manifest as stored
    // now.
    auto payload = access.load_manifest_payload(lesson_id);
    if (!payload.ok()) return std::move(payload).take_error();
    auto entry = find_asset_entry(collect_payload_assets(*payload), asset_id);
    if (!entry) return Err("Asset not found in manifest: " + asset_id);
    auto path = build_asset_file_path(access.storage_root, lesson_id, entry->asset_id);
    if (!path.ok()) return std::move(path).take_error();
    if (!has_metadata(*path))
        return Err("Offline asset file not found: " + entry->asset_id + ".bin");

    // The registry entry goes in before the token is issued, so no URL is handed out for an asset
    // that has not been registered. Type and size come from the manifest, not from the file on
    // disk.
    VEYO_TRY(register_asset(access.registry, {*path, lesson_id, entry->asset_id,
                                              entry->asset.content_type, entry->asset.size_bytes}));
    auto token =
        issue_asset_stream_token(access.tokens, lesson_id, entry->asset_id, kStreamTokenLifetime);
    if (!token.ok()) return std::move(token).take_error();
    // The file name plays no part in finding the asset; it is only passed on when the content type
    // is resolved. The view refers to the filename parameter, which lives until the return.
    std::optional<std::string_view> name;
    if (filename) name = *filename;
    return VideoStreamUrlReply{
        build_offline_url(access.video_port.load(), "/t/" + *token),
        resolve_content_type(entry->asset.content_type, entry->asset_id, name)};
}

Result<BundleEntryUrlReply> get_offline_bundle_entry_url(const OfflineAccess& access,
                                                         const std::string& lesson_id,
                                                         const std::string& item_id) {
    auto payload = access.get_manifest_payload(lesson_id);
    if (!payload.ok()) return std::move(payload).take_error();
    auto found = find_bundle(**payload, item_id);
    if (!found.ok()) return std::move(found).take_error();
    // Refers into the cached payload, which the shared pointer in payload keeps alive until the
    // function returns.
    const LessonBundle& bundle = **found;
    // Also guarantees that index 0, the fallback below, names a real file.
    if (bundle.files.empty()) return Err("Item " + item_id + " has no bundle");

    // An entry point made only of whitespace counts as absent.
    const bool has_entry_point =
        bundle.entry_point && !trim_unicode_whitespace(*bundle.entry_point).empty();
    const std::string wanted = has_entry_point ? normalize_bundle_path(*bundle.entry_point) : "";
    std::size_t index = 0;
    // The first file that is flagged as entry or matches the entry point wins, whichever test it
    // meets. With entry point "a.html" and the files "a.html" and "b.html", the second flagged,
    // index stays 0. If nothing matches, the first file is taken.
    for (std::size_t i = 0; i < bundle.files.size(); ++i) {
        const BundleFile& file = bundle.files[i];
        if (file.is_entry || (has_entry_point && normalize_bundle_path(file.path) == wanted)) {
            index = i;
            break;
        }
    }
    const BundleFile& chosen = bundle.files[index];
    // The manifest's own spelling is used here; the normalized form serves only for the comparison
    // above.
    const std::string entry_path = has_entry_point ? *bundle.entry_point : chosen.path;

    auto registered =
        video_server::register_bundle_file(offline_serve_state(access), lesson_id, item_id, index);
    if (!registered.ok()) return std::move(registered).take_error();
    auto token = issue_stream_token(access.tokens, lesson_id, StreamTarget::bundle(item_id),
                                    kStreamTokenLifetime);
    if (!token.ok()) return std::move(token).take_error();
    // The path is percent-encoded inside the URL, while the reply's entry point carries it
    // unencoded. The port is read at this moment, so a URL built before it is recorded uses the
    // custom scheme.
    return BundleEntryUrlReply{
        build_offline_url(access.video_port.load(),
                          "/b/" + *token + "/" + encode_url_path(entry_path)),
        entry_path, chosen.content_type};
}

// Needs neither token nor registration, since the bytes travel in the reply itself. The content
// type is the manifest's value as it stands, without the resolving step used for stream URLs.
Result<OfflineAssetReply> read_offline_asset(const OfflineAccess& access,
                                             const std::string& lesson_id,
                                             const std::string& asset_id) {
    auto payload = access.load_manifest_payload(lesson_id);
    if (!payload.ok()) return std::move(payload).take_error();
    auto entry = find_asset_entry(collect_payload_assets(*payload), asset_id);
    if (!entry) return Err("Asset not found in manifest: " + asset_id);
    auto path = build_asset_file_path(access.storage_root, lesson_id, asset_id);
    if (!path.ok()) return std::move(path).take_error();
    if (!has_metadata(*path)) return Err("Offline asset file not found: " + asset_id + ".bin");
    auto bytes = read_whole_file(*path);
    if (!bytes.ok()) return std::move(bytes).take_error();
    return OfflineAssetReply{lesson_id, entry->asset_id, entry->asset.content_type, base64(*bytes)};
}

// An ordered_json keeps keys in insertion order, so reordering these assignments changes the text
// that is sent.
nlohmann::ordered_json video_stream_url_reply_json(const VideoStreamUrlReply& reply) {
    nlohmann::ordered_json j;
    j["url"] = reply.url;
    j["contentType"] = reply.content_type;
    return j;
}

nlohmann::ordered_json bundle_entry_url_reply_json(const BundleEntryUrlReply& reply) {
    nlohmann::ordered_json j;
    j["url"] = reply.url;
    j["entryPoint"] = reply.entry_point;
    j["contentType"] = reply.content_type;
    return j;
}

nlohmann::ordered_json offline_asset_reply_json(const OfflineAssetReply& reply) {
    nlohmann::ordered_json j;
    j["lessonId"] = reply.lesson_id;
    j["assetId"] = reply.asset_id;
    j["contentType"] = reply.content_type;
    j["dataBase64"] = reply.data_base64;
    return j;
}

// The text forms go through dump, so a stray invalid byte in a manifest string cannot make them
// throw.
std::string encode_video_stream_url_reply(const VideoStreamUrlReply& reply) {
    return dump(video_stream_url_reply_json(reply));
}

std::string encode_bundle_entry_url_reply(const BundleEntryUrlReply& reply) {
    return dump(bundle_entry_url_reply_json(reply));
}

std::string encode_offline_asset_reply(const OfflineAssetReply& reply) {
    return dump(offline_asset_reply_json(reply));
}

}  // namespace veyo::app
