/*
 * Turns manifest JSON into the lesson structs and the payload back into JSON. For each record a
 * table pairs every key with a required flag and a small reader, and the shared record reader
 * walks a token stream against that table, entering the table of a nested record where a row calls
 * for it. Text is tokenised under a nesting limit first, whereas the API reply arrives parsed and
 * is tokenised from its JSON value. The writers cover the payload's records only, and must use the
 * same keys and order as the tables, because the stored text is read back through them. No state
 * is kept between calls.
 */
#include "lesson/manifest.h"

#include "common/json_record.h"
#include "common/json_text.h"

// The manifest's records as the one record reader reads them.
namespace veyo::json_record {

using lesson::BundleFile;
using lesson::LessonAssets;
using lesson::LessonBundle;
using lesson::LessonItem;
using lesson::ManifestApiData;
using lesson::ManifestApiResponse;
using lesson::ManifestPayload;
using lesson::MediaAsset;
using lesson::SignedManifest;

// An explicit specialisation has to be declared before its first use, so the innermost records
// come first and later tables build on those above. A new nested record belongs above the first
// table that reads it.
template <>
struct RecordSpec<MediaAsset> {
    static constexpr const char* name = "MediaAsset";
    // Row order is part of the format: in the array form values are matched by position, so [4,
    // url, hash, type, 900] gives index 4 and size_bytes 900. Inserting or swapping rows changes
    // what such an array means. The array size is written by hand and has to follow the number of
    // rows.
    static constexpr std::array<Field<MediaAsset>, 5> fields{{
        {"index", true, [](Cursor& c, MediaAsset& r) { return read_u32(c, r.index); }},
        {"download_url", true,
         [](Cursor& c, MediaAsset& r) { return read_text(c, r.download_url); }},
        {"ciphertext_sha256", true,
         [](Cursor& c, MediaAsset& r) { return read_text(c, r.ciphertext_sha256); }},
        {"content_type", true,
         [](Cursor& c, MediaAsset& r) { return read_text(c, r.content_type); }},
        {"size_bytes", true, [](Cursor& c, MediaAsset& r) { return read_u64(c, r.size_bytes); }},
    }};
};

template <>
struct RecordSpec<BundleFile> {
    static constexpr const char* name = "BundleFile";
    // is_entry is a plain bool rather than an optional: without the key it keeps the struct's
    // default false, and it is written back as false, so absent and false cannot be told apart
    // afterwards.
    static constexpr std::array<Field<BundleFile>, 6> fields{{
        {"path", true, [](Cursor& c, BundleFile& r) { return read_text(c, r.path); }},
        {"download_url", true,
         [](Cursor& c, BundleFile& r) { return read_text(c, r.download_url); }},
        {"ciphertext_sha256", true,
         [](Cursor& c, BundleFile& r) { return read_text(c, r.ciphertext_sha256); }},
        {"content_type", true,
         [](Cursor& c, BundleFile& r) { return read_text(c, r.content_type); }},
        {"size_bytes", true, [](Cursor& c, BundleFile& r) { return read_u64(c, r.size_bytes); }},
        {"is_entry", false, [](Cursor& c, BundleFile& r) { return read_bool(c, r.is_entry); }},
    }};
};

template <>
struct RecordSpec<LessonBundle> {
    static constexpr const char* name = "LessonBundle";
    // files is a plain vector, so a bundle without the key ends up like one with an empty list.
    // Only entry_point remembers that it was absent.
    static constexpr std::array<Field<LessonBundle>, 2> fields{{
        {"entry_point", false,
         [](Cursor& c, LessonBundle& r) { return read_opt_text(c, r.entry_point); }},
        {"files", false,
         [](Cursor& c, LessonBundle& r) { return read_record_list<BundleFile>(c, r.files); }},
    }};
};

template <>
struct RecordSpec<LessonAssets> {
    static constexpr const char* name = "LessonAssets";
    static constexpr std::array<Field<LessonAssets>, 4> fields{{
        {"content", false,
         [](Cursor& c, LessonAssets& r) {
             // The list reader runs inside read_optional so that an absent list stays nullopt
             // while [] becomes a present but empty vector. The inner lambda fills that vector,
             // with read_text as the reader of each element.
             return read_optional(c, r.content, [](Cursor& cc, std::vector<std::string>& v) {
                 return read_list(cc, v, read_text);
             });
         }},
        {"media", false,
         [](Cursor& c, LessonAssets& r) { return read_opt_record_list<MediaAsset>(c, r.media); }},
        {"audio", false,
         [](Cursor& c, LessonAssets& r) { return read_opt_record_list<MediaAsset>(c, r.audio); }},
        {"bundle", false,
         [](Cursor& c, LessonAssets& r) { return read_opt_record<LessonBundle>(c, r.bundle); }},
    }};
};

// The items row reads the same record type again, so the tree's depth drives the recursion and the
// tokeniser's nesting limit is what bounds it. Each generation costs two levels, one for the array
// and one for the object: in a payload a top-level item sits at level 3, its child at 5 and its
// grandchild at 7.
template <>
struct RecordSpec<LessonItem> {
    static constexpr const char* name = "LessonItem";
    static constexpr std::array<Field<LessonItem>, 12> fields{{
        {"id", true, [](Cursor& c, LessonItem& r) { return read_text(c, r.id); }},
        {"title", false, [](Cursor& c, LessonItem& r) { return read_opt_text(c, r.title); }},
        {"ordinal", false, [](Cursor& c, LessonItem& r) { return read_opt_u32(c, r.ordinal); }},
        {"content_type_id", false,
         [](Cursor& c, LessonItem& r) { return read_opt_text(c, r.content_type_id); }},
        {"folder_name", false,
         [](Cursor& c, LessonItem& r) { return read_opt_text(c, r.folder_name); }},
        {"outline", false, [](Cursor& c, LessonItem& r) { return read_opt_text(c, r.outline); }},
        {"show_countdown", false,
         [](Cursor& c, LessonItem& r) { return read_optional(c, r.show_countdown, read_bool); }},
        {"countdown_type", false,
         [](Cursor& c, LessonItem& r) { return read_opt_text(c, r.countdown_type); }},
        {"duration_seconds", false,
         [](Cursor& c, LessonItem& r) { return read_optional(c, r.duration_seconds, read_u64); }},
        {"format_type", false,
         [](Cursor& c, LessonItem& r) { return read_opt_text(c, r.format_type); }},
        {"assets", false,
         [](Cursor& c, LessonItem& r) { return read_opt_record<LessonAssets>(c, r.assets); }},
        {"items", false,
         [](Cursor& c, LessonItem& r) { return read_record_list<LessonItem>(c, r.items); }},
    }};
};

template <>
struct RecordSpec<ManifestPayload> {
    static constexpr const char* name = "ManifestPayload";
    // Only lesson_id and expires_at are required, so an object with just these two keys reads as a
    // lesson without items. lesson_title uses the plain text reader on a plain string, which is
    // why its absence shows as an empty string and not as nullopt.
    static constexpr std::array<Field<ManifestPayload>, 8> fields{{
        {"lesson_id", true,
         [](Cursor& c, ManifestPayload& r) { return read_text(c, r.lesson_id); }},
        {"lesson_title", false,
         [](Cursor& c, ManifestPayload& r) { return read_text(c, r.lesson_title); }},
        {"publication_id", false,
         [](Cursor& c, ManifestPayload& r) { return read_opt_text(c, r.publication_id); }},
        {"version", false,
         [](Cursor& c, ManifestPayload& r) { return read_opt_u32(c, r.version); }},
        {"watermark", false,
         [](Cursor& c, ManifestPayload& r) { return read_opt_text(c, r.watermark); }},
        {"issued_at", false,
         [](Cursor& c, ManifestPayload& r) { return read_opt_text(c, r.issued_at); }},
        {"expires_at", true,
         [](Cursor& c, ManifestPayload& r) { return read_text(c, r.expires_at); }},
        {"lesson_items", false,
         [](Cursor& c, ManifestPayload& r) {
             return read_record_list<LessonItem>(c, r.lesson_items);
         }},
    }};
};

template <>
struct RecordSpec<SignedManifest> {
    static constexpr const char* name = "SignedManifest";
    // payload and signature are taken as plain text. Nothing here decodes the base64 or checks the
    // signature, so a successful read says nothing about whether the manifest is genuine.
    static constexpr std::array<Field<SignedManifest>, 3> fields{{
        {"payload", true, [](Cursor& c, SignedManifest& r) { return read_text(c, r.payload); }},
        {"signature", true, [](Cursor& c, SignedManifest& r) { return read_text(c, r.signature); }},
        {"algorithm", false,
         [](Cursor& c, SignedManifest& r) { return read_opt_text(c, r.algorithm); }},
    }};
};

template <>
struct RecordSpec<ManifestApiData> {
    static constexpr const char* name = "ManifestApiData";
    static constexpr std::array<Field<ManifestApiData>, 2> fields{{
        {"manifest", true,
         [](Cursor& c, ManifestApiData& r) { return read_record<SignedManifest>(c, r.manifest); }},
        {"expires_at", true,
         [](Cursor& c, ManifestApiData& r) { return read_text(c, r.expires_at); }},
    }};
};

template <>
struct RecordSpec<ManifestApiResponse> {
    static constexpr const char* name = "ManifestApiResponse";
    // success is read but not judged: a reply with success false still reads well if its data is
    // complete, and the caller has to look at the flag. data is required whatever success says, so
    // {"success": false} alone is an error.
    static constexpr std::array<Field<ManifestApiResponse>, 3> fields{{
        {"success", true,
         [](Cursor& c, ManifestApiResponse& r) { return read_bool(c, r.success); }},
        {"request_id", false,
         [](Cursor& c, ManifestApiResponse& r) { return read_opt_text(c, r.request_id); }},
        {"data", true,
         [](Cursor& c, ManifestApiResponse& r) { return read_record<ManifestApiData>(c, r.data); }},
    }};
};

}  // namespace veyo::json_record

namespace veyo::lesson {
namespace {

// T selects the table, and the nesting limit is the same for every record. It counts from the
// outermost value of the given text, so an item at level 3 of a payload is at level 1 when read
// alone.
template <class T>
Result<T> read_text_document(std::string_view json_text) {
    return json_record::read_document<T>(
        json_record::tokenize_json_text(json_text, kMaxManifestNesting));
}

// --- Writers ---------------------------------------------------------------------------------

template <class T>
nlohmann::ordered_json optional_value(const std::optional<T>& v) {
    // The test is for presence, not for the value: an ordinal of 0 is written as 0 and a
    // show_countdown of false as false, and only nullopt becomes null. Both branches name the JSON
    // type because the conditional needs one common type.
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

template <class T, class Fn>
nlohmann::ordered_json list_value(const std::vector<T>& list, Fn to_json) {
    // Started as an explicit array because a default-constructed JSON value is null, and an empty
    // list has to be written as [].
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const T& element : list)
        out.push_back(to_json(element));
    return out;
}

template <class T, class Fn>
nlohmann::ordered_json optional_list_value(const std::optional<std::vector<T>>& list, Fn to_json) {
    // Keeps the two empty cases apart on the way out: nullopt gives null, an empty vector gives
    // [].
    return list ? list_value(*list, to_json) : nlohmann::ordered_json(nullptr);
}

}  // namespace

Result<ManifestPayload> read_manifest_payload(std::string_view json_text) {
    return read_text_document<ManifestPayload>(json_text);
}

// The input is already parsed, so a key repeated in the source text has been merged before this
// point and cannot be noticed here. There is no text position to report either.
Result<ManifestApiResponse> read_manifest_api_response(const nlohmann::json& value) {
    return json_record::read_document<ManifestApiResponse>(json_record::tokenize_json_value(value));
}

// Same reading for the type that keeps insertion order. nlohmann::json holds its keys sorted
// (data, request_id, success), so for a reply with two faults the overloads may name different
// ones first.
Result<ManifestApiResponse> read_manifest_api_response(const nlohmann::ordered_json& value) {
    return json_record::read_document<ManifestApiResponse>(json_record::tokenize_json_value(value));
}

Result<LessonItem> read_lesson_item(std::string_view json_text) {
    return read_text_document<LessonItem>(json_text);
}
Result<LessonAssets> read_lesson_assets(std::string_view json_text) {
    return read_text_document<LessonAssets>(json_text);
}
Result<MediaAsset> read_media_asset(std::string_view json_text) {
    return read_text_document<MediaAsset>(json_text);
}
Result<LessonBundle> read_lesson_bundle(std::string_view json_text) {
    return read_text_document<LessonBundle>(json_text);
}
Result<BundleFile> read_bundle_file(std::string_view json_text) {
    return read_text_document<BundleFile>(json_text);
}

nlohmann::ordered_json media_asset_to_json(const MediaAsset& a) {
    // ordered_json keeps keys in the order they are first assigned, so the order of these
    // statements is the order of the output. Keep them in step with the record's table when a
    // field is added.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["index"] = a.index;
    j["download_url"] = a.download_url;
    j["ciphertext_sha256"] = a.ciphertext_sha256;
    j["content_type"] = a.content_type;
    j["size_bytes"] = a.size_bytes;
    return j;
}

nlohmann::ordered_json bundle_file_to_json(const BundleFile& f) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["path"] = f.path;
    j["download_url"] = f.download_url;
    j["ciphertext_sha256"] = f.ciphertext_sha256;
    j["content_type"] = f.content_type;
    j["size_bytes"] = f.size_bytes;
    j["is_entry"] = f.is_entry;
    return j;
}

nlohmann::ordered_json lesson_bundle_to_json(const LessonBundle& b) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["entry_point"] = optional_value(b.entry_point);
    j["files"] = list_value(b.files, bundle_file_to_json);
    return j;
}

nlohmann::ordered_json lesson_assets_to_json(const LessonAssets& a) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["content"] = optional_list_value(
        a.content, [](const std::string& s) { return nlohmann::ordered_json(s); });
    j["media"] = optional_list_value(a.media, media_asset_to_json);
    j["audio"] = optional_list_value(a.audio, media_asset_to_json);
    // Written out by hand because optional_value builds the JSON value straight from the content,
    // and a LessonBundle has to go through its own writer.
    j["bundle"] = a.bundle ? lesson_bundle_to_json(*a.bundle) : nlohmann::ordered_json(nullptr);
    return j;
}

nlohmann::ordered_json lesson_item_to_json(const LessonItem& item) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = item.id;
    j["title"] = optional_value(item.title);
    j["ordinal"] = optional_value(item.ordinal);
    j["content_type_id"] = optional_value(item.content_type_id);
    j["folder_name"] = optional_value(item.folder_name);
    j["outline"] = optional_value(item.outline);
    j["show_countdown"] = optional_value(item.show_countdown);
    j["countdown_type"] = optional_value(item.countdown_type);
    j["duration_seconds"] = optional_value(item.duration_seconds);
    j["format_type"] = optional_value(item.format_type);
    j["assets"] =
        item.assets ? lesson_assets_to_json(*item.assets) : nlohmann::ordered_json(nullptr);
    // Calls itself for the children, one call level per generation. A tree from the reader is
    // bounded by the nesting limit; one built in code has no such bound here. A leaf is written
    // with "items": [].
    j["items"] = list_value(item.items, lesson_item_to_json);
    return j;
}

nlohmann::ordered_json manifest_payload_to_json(const ManifestPayload& p) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["lesson_id"] = p.lesson_id;
    j["lesson_title"] = p.lesson_title;
    j["publication_id"] = optional_value(p.publication_id);
    j["version"] = optional_value(p.version);
    j["watermark"] = optional_value(p.watermark);
    j["issued_at"] = optional_value(p.issued_at);
    j["expires_at"] = p.expires_at;
    j["lesson_items"] = list_value(p.lesson_items, lesson_item_to_json);
    return j;
}

// The text need not equal the bytes the payload was read from: a missing version comes out as
// "version":null and a missing lesson_title as "". A signature over the original bytes therefore
// has to be checked against those bytes, never against this output.
Result<std::string> write_manifest_payload(const ManifestPayload& payload) {
    return dump_json_compact(manifest_payload_to_json(payload));
}

}  // namespace veyo::lesson
