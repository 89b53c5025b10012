/*
 * Exercises the reader of the signed manifest reply, which works on an already parsed JSON value.
 * Cases go through read_text(), except two that hand over a value of their own: an
 * insertion-ordered one and a very deep one. The accepting tests cover object, array and mixed
 * forms, and a table pairs refused inputs with their full error text. Those errors give no line or
 * column, as the reader never sees the text.
 */
#include <gtest/gtest.h>

#include <string>

#include "lesson/manifest.h"

namespace veyo::lesson {
namespace {

using nlohmann::json;

// json::parse throws on malformed text, so inputs must be valid JSON; a syntax fault would escape
// as an exception instead of coming back as an error.
Result<ManifestApiResponse> read_text(const std::string& text) {
    return read_manifest_api_response(json::parse(text));
}

TEST(ManifestEnvelope, ObjectForm) {
    auto r = read_text(R"({"success":true,"request_id":"req-1","data":{"manifest":
        {"payload":"cGF5","signature":"c2ln","algorithm":"ed25519"},"expires_at":"x"},"more":[1]})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->success);
    EXPECT_EQ(r->request_id, "req-1");
    EXPECT_EQ(r->data.manifest.payload, "cGF5");
    EXPECT_EQ(r->data.manifest.signature, "c2ln");
    EXPECT_EQ(r->data.manifest.algorithm, "ed25519");
    EXPECT_EQ(r->data.expires_at, "x");
}

// A key left out and a key set to null must give the same empty optional. That goes for request_id
// and algorithm; the refusal table shows that null does not pass for success or signature.
TEST(ManifestEnvelope, OptionalKeysReadAlike) {
    const ManifestApiResponse expected{
        .success = false, .request_id = std::nullopt, .data = {{"p", "s", std::nullopt}, "x"}};
    for (
        const char* text : {
            R"({"success":false,"data":{"manifest":{"payload":"p","signature":"s"},"expires_at":"x"}})",
            R"({"success":false,"request_id":null,"data":{"manifest":{"payload":"p","signature":"s","algorithm":null},"expires_at":"x"}})",
        }) {
        auto r = read_text(text);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, expected) << text;
    }
}

// Elements are taken by position: success, request_id, data, and inside data the manifest, then
// expires_at. Only algorithm, last in the manifest, may be left off; an unused request_id needs
// null to hold its place.
TEST(ManifestEnvelope, ArrayForms) {
    auto r = read_text(R"([true,null,[["p","s"],"x"]])");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->data.manifest.payload, "p");
    EXPECT_FALSE(r->data.manifest.algorithm.has_value());

    r = read_text(R"([true,"id",{"manifest":["p","s","alg"],"expires_at":"x"}])");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->request_id, "id");
    EXPECT_EQ(r->data.manifest.algorithm, "alg");
}

// ordered_json is a separate C++ type that keeps insertion order, while the default json sorts its
// keys. Here the reader meets "signature" before "payload", an order the sorted type cannot give.
TEST(ManifestEnvelope, OrderedJsonValueReadsTheSame) {
    auto r = read_manifest_api_response(nlohmann::ordered_json::parse(
        R"({"data":{"expires_at":"x","manifest":{"signature":"s","payload":"p"}},"success":true})"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->data.manifest.signature, "s");
}

// One refused input. The name becomes part of a test name, so it must be unique and hold just
// letters, digits and underscores.
struct EnvelopeRefusal {
    const char* name;
    const char* input;
    const char* error;
};

class ManifestEnvelopeRefusal : public ::testing::TestWithParam<EnvelopeRefusal> {};

TEST_P(ManifestEnvelopeRefusal, RefusesWithItsText) {
    auto r = read_text(GetParam().input);
    ASSERT_FALSE(r.ok()) << GetParam().input;
    EXPECT_EQ(r.error(), GetParam().error);
}

// Missing keys are reported in declared order: {} names success although data is missing too, and
// an empty manifest names payload, not signature. data is required even when success is false. A
// wrong array length reports the count found, so [true,null] gives 2 against the 3 needed.
const EnvelopeRefusal kEnvelopeRefusals[] = {
    {"not_a_record", R"("text")",
     "invalid type: string \"text\", expected struct ManifestApiResponse"},
    {"null", "null", "invalid type: null, expected struct ManifestApiResponse"},
    {"success_string", R"({"success":"true","data":[["p","s"],"x"]})",
     "invalid type: string \"true\", expected a boolean"},
    {"success_number", R"({"success":1,"data":[["p","s"],"x"]})",
     "invalid type: integer `1`, expected a boolean"},
    {"success_null", R"({"success":null,"data":[["p","s"],"x"]})",
     "invalid type: null, expected a boolean"},
    {"request_id_number", R"({"success":true,"request_id":5,"data":[["p","s"],"x"]})",
     "invalid type: integer `5`, expected a string"},
    {"nothing", "{}", "missing field `success`"},
    {"success_before_data", R"({"data":[["p","s"],"x"]})", "missing field `success`"},
    {"failed_reply_without_data", R"({"success":false})", "missing field `data`"},
    {"data_null", R"({"success":true,"data":null})",
     "invalid type: null, expected struct ManifestApiData"},
    {"manifest_before_expiry", R"({"success":true,"data":{}})", "missing field `manifest`"},
    {"data_without_expiry", R"({"success":true,"data":{"manifest":["p","s"]}})",
     "missing field `expires_at`"},
    {"payload_before_signature", R"({"success":true,"data":{"manifest":{},"expires_at":"x"}})",
     "missing field `payload`"},
    {"signature_missing",
     R"({"success":true,"data":{"manifest":{"payload":"p"},"expires_at":"x"}})",
     "missing field `signature`"},
    {"signature_null", R"({"success":true,"data":[{"payload":"p","signature":null},"x"]})",
     "invalid type: null, expected a string"},
    {"array_too_short", "[true,null]",
     "invalid length 2, expected struct ManifestApiResponse with 3 elements"},
    {"array_too_long", R"([true,null,[["p","s"],"x"],1])",
     "invalid length 4, expected struct ManifestApiResponse with 3 elements"},
    {"data_array_short", R"([true,null,[["p","s"]]])",
     "invalid length 1, expected struct ManifestApiData with 2 elements"},
    {"signed_array_short", R"([true,null,[["p"],"x"]])",
     "invalid length 1, expected struct SignedManifest with 2 to 3 elements"},
    {"signed_array_long", R"([true,null,[["p","s",null,null],"x"]])",
     "invalid length 4, expected struct SignedManifest with 2 to 3 elements"},
};

INSTANTIATE_TEST_SUITE_P(Table, ManifestEnvelopeRefusal, ::testing::ValuesIn(kEnvelopeRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Unknown values must be stepped over without recursion, since 100,000 levels on the call stack
// could exhaust it.
TEST(ManifestEnvelope, DeepUnknownValueIsSkipped) {
    json deep = json::array();
    // Moving the previous array in keeps a round cheap; a copy would duplicate the whole nest
    // built so far.
    for (int i = 0; i < 100000; ++i)
        deep = json::array({std::move(deep)});
    json value = json::parse(R"({"success":true,"data":[["p","s"],"x"]})");
    value["junk"] = std::move(deep);
    auto r = read_manifest_api_response(value);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->data.manifest.payload, "p");
}

}  // namespace
}  // namespace veyo::lesson
