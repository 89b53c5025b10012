/*
 * Tests the reader that turns manifest text into records, for a whole payload and for its parts
 * read on their own. The accepting tests compare results field by field or with hand-built
 * records, and cover object form, array form, defaults and integer limits. Refusals run from one
 * table: read_as() picks the reader by record name and reduces its result to success or an error
 * text, which must match in full, position included. Later tests build deep or long inputs in code
 * to check the nesting limit and that messages stay short and valid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/utf8.h"
#include "lesson/manifest.h"

namespace veyo::lesson {
namespace {

using namespace std::string_view_literals;

// Everything but the id keeps its default, so comparing a result with this also shows that no
// other field was set.
LessonItem item_with_id(std::string id) {
    LessonItem item;
    item.id = std::move(id);
    return item;
}

// A payload with every field of every record filled in.
constexpr const char* kFullPayload = R"({
  "lesson_id": "L-42",
  "lesson_title": "Bài 1: Số đếm",
  "publication_id": "pub-7",
  "version": 3,
  "watermark": "wm",
  "issued_at": "2026-01-02T03:04:05Z",
  "expires_at": "2026-12-31T23:59:59Z",
  "lesson_items": [
    {
      "id": "intro",
      "title": "Mở đầu",
      "ordinal": 1,
      "content_type_id": "video",
      "folder_name": "Phần 1",
      "outline": "<p>x</p>",
      "show_countdown": true,
      "countdown_type": "down",
      "duration_seconds": 90,
      "format_type": "mp4",
      "assets": {
        "content": ["<b>a</b>", ""],
        "media": [{"index": 0, "download_url": "https://c/m0", "ciphertext_sha256": "ab",
                   "content_type": "video/mp4", "size_bytes": 1000}],
        "audio": [],
        "bundle": {"entry_point": "index.html", "files": [
          {"path": "index.html", "download_url": "https://c/b0", "ciphertext_sha256": "cd",
           "content_type": "text/html", "size_bytes": 10, "is_entry": true},
          {"path": "app.js", "download_url": "https://c/b1", "ciphertext_sha256": "ef",
           "content_type": "text/javascript", "size_bytes": 20}
        ]}
      },
      "items": [{"id": "child", "items": [{"id": "grandchild"}]}]
    },
    {"id": "second", "assets": {}}
  ]
})";

// Sizes and optionals are checked with ASSERT before they are indexed or dereferenced: ASSERT ends
// the test at once, while EXPECT would run on into an element that is not there.
TEST(ManifestReader, ReadsEveryFieldOfTheTree) {
    auto r = read_manifest_payload(kFullPayload);
    ASSERT_TRUE(r.ok()) << r.error();
    // Refers into r, which must stay alive for the rest of the test.
    const ManifestPayload& p = *r;
    EXPECT_EQ(p.lesson_id, "L-42");
    EXPECT_EQ(p.lesson_title, "Bài 1: Số đếm");
    EXPECT_EQ(p.publication_id, "pub-7");
    EXPECT_EQ(p.version, 3u);
    EXPECT_EQ(p.watermark, "wm");
    EXPECT_EQ(p.issued_at, "2026-01-02T03:04:05Z");
    EXPECT_EQ(p.expires_at, "2026-12-31T23:59:59Z");
    ASSERT_EQ(p.lesson_items.size(), 2u);

    const LessonItem& intro = p.lesson_items[0];
    EXPECT_EQ(intro.id, "intro");
    EXPECT_EQ(intro.ordinal, 1u);
    EXPECT_EQ(intro.show_countdown, true);
    EXPECT_EQ(intro.duration_seconds, 90u);
    ASSERT_TRUE(intro.assets.has_value());
    EXPECT_EQ(intro.assets->content, (std::vector<std::string>{"<b>a</b>", ""}));
    ASSERT_TRUE(intro.assets->media.has_value());
    EXPECT_EQ(intro.assets->media->at(0), (MediaAsset{0, "https://c/m0", "ab", "video/mp4", 1000}));
    ASSERT_TRUE(intro.assets->audio.has_value());
    EXPECT_TRUE(intro.assets->audio->empty());  // empty list, not absent
    ASSERT_TRUE(intro.assets->bundle.has_value());
    EXPECT_EQ(intro.assets->bundle->entry_point, "index.html");
    ASSERT_EQ(intro.assets->bundle->files.size(), 2u);
    EXPECT_TRUE(intro.assets->bundle->files[0].is_entry);
    EXPECT_FALSE(intro.assets->bundle->files[1].is_entry);  // missing is_entry reads as false
    ASSERT_EQ(intro.items.size(), 1u);
    ASSERT_EQ(intro.items[0].items.size(), 1u);
    EXPECT_EQ(intro.items[0].items[0].id, "grandchild");

    const LessonItem& second = p.lesson_items[1];
    ASSERT_TRUE(second.assets.has_value());
    EXPECT_EQ(*second.assets, LessonAssets{});  // {} gives four absent parts
}

// Absent and null are alike for optional fields only: an absent lesson_title gives "", but a null
// one is refused in the table below. The unknown key "x" comes twice, with nested nulls, and is
// still accepted, whereas repeating a known key such as lesson_id is an error.
TEST(ManifestReader, DefaultsOfAbsentAndNullKeys) {
    auto r = read_manifest_payload(
        R"({"lesson_id":"a","expires_at":"e","version":null,"watermark":null,"x":{"y":[1,{"z":null}]},"x":2})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->lesson_title, "");
    EXPECT_FALSE(r->version.has_value());
    EXPECT_FALSE(r->watermark.has_value());
    EXPECT_FALSE(r->publication_id.has_value());
    EXPECT_TRUE(r->lesson_items.empty());

    // Compares the whole record: a null title, null assets and an empty items list leave nothing
    // that differs from a fresh item.
    auto item = read_lesson_item(R"({"id":"a","title":null,"assets":null,"items":[]})");
    ASSERT_TRUE(item.ok()) << item.error();
    EXPECT_EQ(*item, item_with_id("a"));

    // A bundle has no required keys, so an empty object is complete.
    auto bundle = read_lesson_bundle("{}");
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    EXPECT_FALSE(bundle->entry_point.has_value());
    EXPECT_TRUE(bundle->files.empty());
}

// Array elements map to fields by position, and trailing ones may be left off after the last
// required field. In the payload that is expires_at, the seventh, so seven elements are enough and
// lesson_items, the eighth, falls back to an empty list. Unset optional fields before it need null
// to hold their place.
TEST(ManifestReader, ArrayForms) {
    auto p = read_manifest_payload(R"(["L","T",null,null,null,null,"E"])");
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->lesson_id, "L");
    EXPECT_EQ(p->lesson_title, "T");
    EXPECT_EQ(p->expires_at, "E");
    EXPECT_TRUE(p->lesson_items.empty());

    // Object and array forms may be mixed inside one list.
    p = read_manifest_payload(R"(["L","T","pub",9,"w","i","E",[["c1"],{"id":"c2"}]])");
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->version, 9u);
    ASSERT_EQ(p->lesson_items.size(), 2u);
    EXPECT_EQ(p->lesson_items[0].id, "c1");
    EXPECT_EQ(p->lesson_items[1].id, "c2");

    // id comes first and is the only required field of an item, so one element will do.
    auto item = read_lesson_item(R"(["only-id"])");
    ASSERT_TRUE(item.ok()) << item.error();
    EXPECT_EQ(*item, item_with_id("only-id"));

    auto assets = read_lesson_assets("[]");
    ASSERT_TRUE(assets.ok()) << assets.error();
    EXPECT_EQ(*assets, LessonAssets{});

    // Five elements reach as far as size_bytes, the last required field of a file; is_entry then
    // falls back to false.
    auto bundle = read_lesson_bundle(R"([null,[["p","u","h","t",5]]])");
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    ASSERT_EQ(bundle->files.size(), 1u);
    EXPECT_EQ(bundle->files[0], (BundleFile{"p", "u", "h", "t", 5, false}));

    auto file = read_bundle_file(R"(["p","u","h","t",5,true])");
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_TRUE(file->is_entry);

    // The size is 2^64 - 1. A detour through double would round it up to 2^64, so this pins exact
    // 64-bit reading.
    auto media = read_media_asset(R"([7,"u","h","t",18446744073709551615])");
    ASSERT_TRUE(media.ok()) << media.error();
    EXPECT_EQ(media->index, 7u);
    EXPECT_EQ(media->size_bytes, 18446744073709551615ull);
}

// Zero is a value and not an absence, so ordinal 0 must fill its optional. The upper ends are 2^32
// - 1 for ordinal and 2^64 - 1 for duration_seconds. The refusal table goes one past such limits,
// with 4294967296 for version and 18446744073709551616 for size_bytes, and also refuses whole
// numbers written as 1.0 or 1e2, which count as floating point.
TEST(ManifestReader, IntegerBounds) {
    auto lo = read_lesson_item(R"({"id":"a","ordinal":0})");
    ASSERT_TRUE(lo.ok()) << lo.error();
    EXPECT_EQ(lo->ordinal, 0u);
    auto hi = read_lesson_item(
        R"({"id":"a","ordinal":4294967295,"duration_seconds":18446744073709551615})");
    ASSERT_TRUE(hi.ok()) << hi.error();
    EXPECT_EQ(hi->ordinal, 4294967295u);
    EXPECT_EQ(hi->duration_seconds, 18446744073709551615ull);
    auto v = read_manifest_payload(R"({"lesson_id":"a","expires_at":"e","version":7})");
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v->version, 7u);
}

// One refused input for one reader. Names must be unique within the table, since they tell the
// generated tests apart.
struct RefusalCase {
    const char* name;
    const char* record;      // which reader
    std::string_view input;  // may hold NUL bytes
    // The complete message; a change of wording or column fails the row.
    const char* error;
};

// Lets one table drive six readers whose results differ in type. A record name that matches none
// of the five comparisons goes to the bundle file reader, for which the table uses "file".
Result<void> read_as(const std::string& record, const std::string& input) {
    // Drops the value and keeps the error text, which gives the different Result types a common
    // form.
    auto erase = [](auto r) -> Result<void> {
        if (r.ok()) return Ok();
        return Err(r.error());
    };
    if (record == "payload") return erase(read_manifest_payload(input));
    if (record == "item") return erase(read_lesson_item(input));
    if (record == "assets") return erase(read_lesson_assets(input));
    if (record == "media") return erase(read_media_asset(input));
    if (record == "bundle") return erase(read_lesson_bundle(input));
    return erase(read_bundle_file(input));
}

class ManifestRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ManifestRefusal, RefusesWithItsText) {
    const RefusalCase& c = GetParam();
    // Copies the full length of the view, so bytes after an embedded NUL still reach the reader.
    auto r = read_as(c.record, std::string(c.input));
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.error(), c.error) << c.input;
}

// Columns start at 1; 0 means that nothing was read. {"lesson_id":"a" is 16 bytes long, so its
// truncation is reported at column 16. A scalar of the wrong type is placed at its last byte, as
// null at 36 in lesson_title_null, and an object at its opening brace. A repeated key is refused
// at the closing quote of the second one, before its value. A missing field or a wrong array
// length is reported at the closing bracket, so an array that is too long is counted to its end:
// ten elements give length 10.
const RefusalCase kRefusals[] = {
    // Malformed documents.
    {"empty", "payload", "", "EOF while parsing a value at line 1 column 0"},
    {"blank", "payload", " \n ", "EOF while parsing a value at line 2 column 1"},
    {"truncated_object", "payload", R"({"lesson_id":"a")",
     "EOF while parsing an object at line 1 column 16"},
    {"truncated_list", "payload", R"(["a")", "EOF while parsing a list at line 1 column 4"},
    {"truncated_string", "payload", R"({"lesson_id":"a)",
     "EOF while parsing a string at line 1 column 15"},
    {"trailing_data", "payload", R"({"lesson_id":"a","expires_at":"e"} x)",
     "trailing characters at line 1 column 36"},
    {"second_document", "payload", R"({"lesson_id":"a","expires_at":"e"}{})",
     "trailing characters at line 1 column 35"},
    // The JSON parser alone would take a NUL byte for the end of the input.
    {"nul_after_document", "payload",
     R"({"lesson_id":"a","expires_at":"e"})"
     "\0 x"sv,
     "trailing characters at line 1 column 35"},
    {"nul_ending_document", "payload",
     R"({"lesson_id":"a","expires_at":"e"} )"
     "\0"sv,
     "trailing characters at line 1 column 36"},
    {"byte_order_mark", "payload", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
    {"bad_utf8", "payload", "{\"lesson_id\":\"a\xFF\"}",
     "invalid UTF-8 in string at line 1 column 16"},
    {"comment", "payload", "{/*x*/}",
     "syntax error while parsing object key - invalid literal; last read: '{/'; expected string "
     "literal at line 1 column 2"},
    // Wrong types.
    {"payload_null", "payload", "null",
     "invalid type: null, expected struct ManifestPayload at line 1 column 4"},
    {"payload_string", "payload", R"("x")",
     "invalid type: string \"x\", expected struct ManifestPayload at line 1 column 3"},
    {"lesson_title_null", "payload", R"({"lesson_id":"a","lesson_title":null,"expires_at":"e"})",
     "invalid type: null, expected a string at line 1 column 36"},
    {"lesson_items_null", "payload", R"({"lesson_id":"a","expires_at":"e","lesson_items":null})",
     "invalid type: null, expected a sequence at line 1 column 53"},
    {"lesson_id_number", "payload", R"({"lesson_id":5,"expires_at":"e"})",
     "invalid type: integer `5`, expected a string at line 1 column 14"},
    {"item_element_null", "payload", R"({"lesson_id":"a","expires_at":"e","lesson_items":[null]})",
     "invalid type: null, expected struct LessonItem at line 1 column 54"},
    {"content_type_id_number", "item", R"({"id":"a","content_type_id":3})",
     "invalid type: integer `3`, expected a string at line 1 column 29"},
    {"items_null", "item", R"({"id":"a","items":null})",
     "invalid type: null, expected a sequence at line 1 column 22"},
    {"items_object", "item", R"({"id":"a","items":{}})",
     "invalid type: map, expected a sequence at line 1 column 19"},
    {"content_element_number", "assets", R"({"content":["a",1]})",
     "invalid type: integer `1`, expected a string at line 1 column 17"},
    {"media_element_null", "assets", R"({"media":[null]})",
     "invalid type: null, expected struct MediaAsset at line 1 column 14"},
    {"show_countdown_string", "item", R"({"id":"a","show_countdown":"true"})",
     "invalid type: string \"true\", expected a boolean at line 1 column 33"},
    {"is_entry_null", "file",
     R"({"path":"p","download_url":"u","ciphertext_sha256":"h","content_type":"t","size_bytes":1,"is_entry":null})",
     "invalid type: null, expected a boolean at line 1 column 104"},
    // Integers.
    {"version_fraction", "payload", R"({"lesson_id":"a","expires_at":"e","version":1.0})",
     "invalid type: floating point `1.0`, expected u32 at line 1 column 47"},
    {"version_negative", "payload", R"({"lesson_id":"a","expires_at":"e","version":-1})",
     "invalid value: integer `-1`, expected u32 at line 1 column 46"},
    {"version_too_large", "payload", R"({"lesson_id":"a","expires_at":"e","version":4294967296})",
     "invalid value: integer `4294967296`, expected u32 at line 1 column 54"},
    {"number_overflow", "payload", R"({"lesson_id":"a","expires_at":"e","x":1e999})",
     "number overflow parsing '1e999' at line 1 column 44"},
    {"ordinal_exponent", "item", R"({"id":"a","ordinal":1e2})",
     "invalid type: floating point `1e2`, expected u32 at line 1 column 23"},
    {"ordinal_string", "item", R"({"id":"a","ordinal":"1"})",
     "invalid type: string \"1\", expected u32 at line 1 column 23"},
    {"size_beyond_u64", "media", R"([0,"u","h","t",18446744073709551616])",
     "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 35"},
    {"index_null", "media", R"([null,"u","h","t",1])",
     "invalid type: null, expected u32 at line 1 column 5"},
    // Keys.
    {"repeated_key", "payload", R"({"lesson_id":"a","lesson_id":"b","expires_at":"e"})",
     "duplicate field `lesson_id` at line 1 column 28"},
    {"repeated_after_null", "item", R"({"id":"a","title":null,"title":"t"})",
     "duplicate field `title` at line 1 column 30"},
    {"missing_both_required", "payload", "{}", "missing field `lesson_id` at line 1 column 2"},
    {"missing_expires_at", "payload", R"({"lesson_id":"a"})",
     "missing field `expires_at` at line 1 column 17"},
    {"key_case_matters", "item", R"({"ID":"a"})", "missing field `id` at line 1 column 10"},
    {"media_without_index", "media",
     R"({"download_url":"u","ciphertext_sha256":"h","content_type":"t","size_bytes":1})",
     "missing field `index` at line 1 column 78"},
    {"media_without_url", "media",
     R"({"index":0,"ciphertext_sha256":"h","content_type":"t","size_bytes":1})",
     "missing field `download_url` at line 1 column 69"},
    {"media_without_hash", "media",
     R"({"index":0,"download_url":"u","content_type":"t","size_bytes":1})",
     "missing field `ciphertext_sha256` at line 1 column 64"},
    {"media_without_type", "media",
     R"({"index":0,"download_url":"u","ciphertext_sha256":"h","size_bytes":1})",
     "missing field `content_type` at line 1 column 69"},
    {"media_without_size", "media",
     R"({"index":0,"download_url":"u","ciphertext_sha256":"h","content_type":"t"})",
     "missing field `size_bytes` at line 1 column 73"},
    {"file_without_path", "file",
     R"({"download_url":"u","ciphertext_sha256":"h","content_type":"t","size_bytes":1,"is_entry":true})",
     "missing field `path` at line 1 column 94"},
    {"file_without_size", "file",
     R"({"path":"p","download_url":"u","ciphertext_sha256":"h","content_type":"t"})",
     "missing field `size_bytes` at line 1 column 74"},
    // Array forms.
    {"payload_array_without_expiry", "payload", R"(["L","T",null,null,null,null])",
     "invalid length 6, expected struct ManifestPayload with 7 to 8 elements at line 1 column 29"},
    {"payload_array_too_long", "payload", R"(["L","T",null,null,null,null,"E",[],1,2])",
     "invalid length 10, expected struct ManifestPayload with 7 to 8 elements at line 1 column 40"},
    {"item_array_empty", "item", "[]",
     "invalid length 0, expected struct LessonItem with 1 to 12 elements at line 1 column 2"},
    {"item_array_13", "item", R"(["a",null,null,null,null,null,null,null,null,null,null,[],null])",
     "invalid length 13, expected struct LessonItem with 1 to 12 elements at line 1 column 63"},
    {"media_array_short", "media", R"([0,"u","h","t"])",
     "invalid length 4, expected struct MediaAsset with 5 elements at line 1 column 15"},
    {"media_array_long", "media", R"([0,"u","h","t",1,2])",
     "invalid length 6, expected struct MediaAsset with 5 elements at line 1 column 19"},
    {"file_array_short", "file", R"(["p","u","h","t"])",
     "invalid length 4, expected struct BundleFile with 5 to 6 elements at line 1 column 17"},
    {"assets_array_long", "assets", "[null,null,null,null,null]",
     "invalid length 5, expected struct LessonAssets with 0 to 4 elements at line 1 column 26"},
    // The first fault in document order wins over a later syntax error.
    {"type_fault_before_syntax_fault", "payload", R"({"lesson_id":1,"expires_at":)",
     "invalid type: integer `1`, expected a string at line 1 column 14"},
};

// A row shows up as Table/ManifestRefusal.RefusesWithItsText/empty, for example, and can be run
// alone with a test filter.
INSTANTIATE_TEST_SUITE_P(Table, ManifestRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds a payload whose unknown key holds `levels` nested arrays.
std::string payload_with_nesting(std::size_t levels) {
    // The text before the first bracket is 38 bytes long, so bracket n stands at column 38 + n.
    // NestingLimit relies on this for its expected column.
    return R"({"lesson_id":"a","expires_at":"e","x":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}";
}

// Builds a chain of `depth` items, each the only child of the one before.
std::string payload_with_item_chain(std::size_t depth) {
    // Both halves grow together and are joined at the end. Depth 2 gives
    // {"id":"i0","items":[{"id":"i1","items":[]}]}, where the innermost item has an empty list.
    std::string open;
    std::string close;
    for (std::size_t i = 0; i < depth; ++i) {
        open += R"({"id":"i)" + std::to_string(i) + R"(","items":[)";
        close += "]}";
    }
    // The final "]}" closes the lesson_items list and the payload object, not an item.
    return R"({"lesson_id":"a","expires_at":"e","lesson_items":[)" + open + close + "]}";
}

// 127 levels are accepted and the 128th is refused. Levels under an unknown key count as well,
// although their content is thrown away.
TEST(ManifestReader, NestingLimit) {
    // The payload object is level 1, so 126 more levels fit and 127 do not.
    EXPECT_TRUE(read_manifest_payload(payload_with_nesting(126)).ok());
    // The 127th bracket is level 128 and stands at column 38 + 127 = 165, so the refusal comes as
    // that bracket opens and not at the end of the input.
    auto deep = read_manifest_payload(payload_with_nesting(127));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 165");

    // Each item costs two levels: its object and its children's list.
    auto fits = read_manifest_payload(payload_with_item_chain(62));
    // The payload object and its lesson_items list take 2 levels and 62 items take 124, which
    // makes 126. A 63rd item would bring it to 128, one more than fits.
    ASSERT_TRUE(fits.ok()) << fits.error();
    // Points into the payload owned by fits. The count starts at 1 for the top item and grows by
    // one for each step down to a child.
    const LessonItem* leaf = &fits->lesson_items[0];
    std::size_t depth = 1;
    // Stops at the innermost item, whose list is empty: 61 steps, hence a depth of 62. A chain cut
    // short without an error would show up here.
    while (!leaf->items.empty()) {
        leaf = &leaf->items[0];
        ++depth;
    }
    EXPECT_EQ(depth, 62u);
    auto too_deep = read_manifest_payload(payload_with_item_chain(63));
    ASSERT_FALSE(too_deep.ok());
    // The column depends on how many digits the generated ids have, so just the message is
    // matched.
    EXPECT_NE(too_deep.error().find("recursion limit exceeded"), std::string::npos);

    // Far deeper input fails the same way, without exhausting the stack.
    EXPECT_FALSE(read_manifest_payload(payload_with_nesting(200000)).ok());
}

TEST(ManifestReader, ErrorTextsStayShortAndValidUtf8) {
    // A long bad text is quoted by its start only.
    const std::string long_text = "{\"lesson_id\":\"" + std::string(5000, 'A') + "\x01\"}";
    auto r = read_manifest_payload(long_text);
    ASSERT_FALSE(r.ok());
    // The 5,000 letters quoted whole would break this limit many times over.
    EXPECT_LT(r.error().size(), 300u) << r.error();
    // The bad character comes after the long run of letters, yet its name must survive the
    // shortening.
    EXPECT_NE(r.error().find("control character U+0001"), std::string::npos) << r.error();

    // A raw byte that the parser quotes does not make the error text ill-formed.
    r = read_manifest_payload("\xFF");
    ASSERT_FALSE(r.ok());
    // The byte 0xFF never occurs in valid UTF-8, so a message that copied it raw would fail here.
    EXPECT_TRUE(is_valid_utf8(r.error())) << r.error();
}

// The column starts afresh after each newline: on the third line two spaces, the quoted key, the
// colon, a space and -3 add up to 15. expires_at is missing too, but a missing field is reported
// at the closing brace, and the bad number comes before it.
TEST(ManifestReader, PositionsCountLines) {
    auto r = read_manifest_payload("{\n  \"lesson_id\": \"a\",\n  \"version\": -3\n}");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid value: integer `-3`, expected u32 at line 3 column 15");
}

}  // namespace
}  // namespace veyo::lesson
