#include <gtest/gtest.h>

#include "dev_signer.h"
#include "lesson/manifest_intake.h"

namespace veyo::lesson {
namespace {

using testing::base64_standard;
using testing::base64_url_unpadded;
using testing::Ed25519Signer;

std::string text_of(const Result<Bytes>& r) {
    return std::string(r->begin(), r->end());
}

TEST(DecodeBase64Lenient, AcceptsEveryAllowedSpelling) {
    // "hi?>" encodes with both alphabet-specific characters: aGk/Pg== / aGk_Pg
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"aGk/Pg==", "hi?>"},              // standard, padded
        {"aGk_Pg==", "hi?>"},              // URL-safe, padded
        {"aGk_Pg", "hi?>"},                // URL-safe, unpadded
        {"aGk/Pg", "hi?>"},                // standard, unpadded
        {"aGk/Pg=", "hi?>"},               // one of two padding characters
        {"aGk_Pg=", "hi?>"},               // the same, URL-safe
        {" aG\tk/\r\nP\fg= =\n", "hi?>"},  // ASCII white space anywhere
        {"YWJj", "abc"},                   // no padding needed
        {"YQ", "a"},
    };
    for (const auto& c : cases) {
        auto r = decode_base64_lenient(c.text, "manifest payload");
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(text_of(r), c.decoded) << c.text;
    }
}

TEST(DecodeBase64Lenient, RefusesMalformedText) {
    for (const char* text : {
             "aGk/Pg_=",          // both alphabets in one text
             "aGk-Pg/=",          // the same, other way round
             "aG=k/Pg=",          // '=' inside the data
             "aGk/Ph==",          // unused bits of the last character set
             "YR",                // unused bits set, unpadded
             "YWJjZ",             // one character over a group
             "YQ===",             // too much padding
             "YWJj====",          // padding after a full group
             "aGk\v/Pg==",        // vertical tab is not dropped
             "aGk/Pg==\xC2\xA0",  // nor a no-break space
             "@@@@",
         }) {
        auto r = decode_base64_lenient(text, "manifest signature");
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error(), "Invalid manifest signature base64") << text;
    }
    for (const char* text : {"", "   ", "\r\n\t \f"}) {
        auto r = decode_base64_lenient(text, "manifest payload");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "manifest payload is empty");
    }
}

constexpr std::string_view kPayload =
    R"({"lesson_id":"L1","lesson_title":"Bài 1","expires_at":"2099-01-01T00:00:00Z",)"
    R"("lesson_items":[{"id":"a","assets":{"media":[{"index":0,"download_url":"http://x/a",)"
    R"("ciphertext_sha256":"00","content_type":"video/mp4","size_bytes":3}]}}]})";

SignedManifest signed_with(const Ed25519Signer& signer, std::string_view payload) {
    SignedManifest m;
    m.payload = base64_standard(payload);
    m.signature = base64_standard(signer.sign(payload));
    m.algorithm = "Ed25519";
    return m;
}

TEST(VerifySignedManifest, BuiltInKeyAcceptsTheDevelopmentKeyInEitherAlphabet) {
    auto dev = Ed25519Signer::dev();
    auto key = manifest_verification_key();
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(*key, dev.public_key());

    SignedManifest m = signed_with(dev, kPayload);
    auto read = verify_signed_manifest(m);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->lesson_id, "L1");
    EXPECT_EQ(read->lesson_title, "Bài 1");
    ASSERT_EQ(read->lesson_items.size(), 1u);

    // The signature covers the bytes, not their spelling; the algorithm label is not read.
    m.payload = base64_url_unpadded(Bytes(kPayload.begin(), kPayload.end()));
    m.payload.insert(20, "\r\n");
    m.signature = base64_url_unpadded(dev.sign(kPayload));
    m.algorithm = "RSA";
    EXPECT_TRUE(verify_signed_manifest(m).ok());
}

TEST(VerifySignedManifest, RefusesWhatTheKeyDidNotSign) {
    auto dev = Ed25519Signer::dev();
    auto stranger = Ed25519Signer::random();
    const SignedManifest good = signed_with(dev, kPayload);

    std::string tampered_text(kPayload);
    tampered_text[tampered_text.find("L1") + 1] = '2';
    SignedManifest tampered = good;
    tampered.payload = base64_standard(tampered_text);

    Bytes sig = dev.sign(kPayload);
    // S + L: the same point equation holds, but S is not below the group order.
    static const std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                            0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    Bytes malleated = sig;
    unsigned carry = 0;
    for (int i = 0; i < 32; ++i) {
        unsigned s = malleated[32 + i] + kOrder[i] + carry;
        malleated[32 + i] = static_cast<std::uint8_t>(s);
        carry = s >> 8;
    }
    SignedManifest high_s = good;
    high_s.signature = base64_standard(malleated);

    SignedManifest foreign = signed_with(stranger, kPayload);

    Bytes short_sig(sig.begin(), sig.begin() + 63);
    Bytes long_sig = sig;
    long_sig.push_back(0);
    SignedManifest too_short = good, too_long = good;
    too_short.signature = base64_standard(short_sig);
    too_long.signature = base64_standard(long_sig);

    SignedManifest zeros = good;
    zeros.signature = base64_standard(Bytes(64, 0));

    SignedManifest bad_b64 = good;
    bad_b64.signature = "%%%";
    SignedManifest both_bad = good;
    both_bad.payload = "   ";
    both_bad.signature = "%%%";

    const std::string not_payload = R"({"lesson_title":"no id","expires_at":"x"})";
    SignedManifest not_a_payload = signed_with(dev, not_payload);
    SignedManifest trailing = signed_with(dev, std::string(kPayload) + "x");

    const struct {
        const char* name;
        SignedManifest manifest;
        std::string error_prefix;
    } cases[] = {
        {"tampered payload", tampered, "Invalid manifest signature"},
        {"S not below the order", high_s, "Invalid manifest signature"},
        {"other signer", foreign, "Invalid manifest signature"},
        {"64 zero bytes", zeros, "Invalid manifest signature"},
        {"63-byte signature", too_short, "Manifest signature must be 64 bytes"},
        {"65-byte signature", too_long, "Manifest signature must be 64 bytes"},
        {"signature not base64", bad_b64, "Invalid manifest signature base64"},
        {"payload fault first", both_bad, "manifest payload is empty"},
        {"signed bytes no payload", not_a_payload, "Invalid manifest payload JSON: "},
        {"data after the document", trailing, "Invalid manifest payload JSON: "},
    };
    for (const auto& c : cases) {
        auto r = verify_signed_manifest(c.manifest);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << c.name << ": " << r.error();
        if (c.error_prefix.back() != ' ') {
            EXPECT_EQ(r.error(), c.error_prefix) << c.name;
        } else {
            EXPECT_GT(r.error().size(), c.error_prefix.size()) << c.name;
        }
    }

    // The stranger's own key accepts what it signed: the key, not the format, decides.
    EXPECT_TRUE(verify_signed_manifest(foreign, stranger.public_key()).ok());
}

TEST(VerifySignedManifest, KeyThatIsNoCurvePointIsAKeyError) {
    auto dev = Ed25519Signer::dev();
    const SignedManifest m = signed_with(dev, kPayload);

    Bytes y2(32, 0);
    y2[0] = 2;  // y = 2 has no x on the curve
    Bytes y_p(32, 0xff);
    y_p[0] = 0xed;
    y_p[31] = 0x7f;  // y = p, not canonical
    Bytes x0_signed(32, 0);
    x0_signed[0] = 1;
    x0_signed[31] = 0x80;  // y = 1 gives x = 0, which has no negative
    for (const Bytes& key : {y2, y_p, x0_signed, Bytes(31, 1)}) {
        auto r = verify_signed_manifest(m, key);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind("Ed25519 public key error: ", 0), 0u) << r.error();
    }
    Bytes y3(32, 0);
    y3[0] = 3;  // a point, just not the signer's
    EXPECT_TRUE(check_ed25519_public_key(y3).ok());
    EXPECT_EQ(verify_signed_manifest(m, y3).error(), "Invalid manifest signature");

    // The length check comes before the key.
    SignedManifest short_sig = m;
    short_sig.signature = base64_standard(Bytes(10, 1));
    EXPECT_EQ(verify_signed_manifest(short_sig, y2).error(), "Manifest signature must be 64 bytes");
}

}  // namespace
}  // namespace veyo::lesson
