/*
 * Pins the Base64 codec in both directions: fixed pairs must encode and decode to each other, and
 * malformed text must give no value instead of a best guess.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

namespace veyo {
namespace {

TEST(Base64, EncodesTheRfcVectorsAndDecodesThemBack) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [plain, text] : vectors) {
        EXPECT_EQ(base64_encode(plain), text);
        EXPECT_EQ(base64_decode(text), plain) << text;
    }
}

TEST(Base64, TheStrictDecoderRefusesAnythingElse) {
    for (const char* text :
         {"Zg", "Zg=", "Zg===", "Z===", "Zh==", "Zm9v\n", "Zm 9v", "Zm9-", "=Zm9", "Zm=v"})
        EXPECT_FALSE(base64_decode(text)) << text;
    // The bytes 00 FF FE that the standard alphabet writes as AP/+ become AP_- here; the explicit
    // length 3 keeps the leading NUL in the expected string.
    EXPECT_EQ(base64_decode("AP_-", Base64Alphabet::UrlSafe), std::string("\0\xff\xfe", 3));
    EXPECT_EQ(base64_decode("Zg", Base64Alphabet::UrlSafe, Base64Padding::Forbidden), "f");
    EXPECT_FALSE(base64_decode("AP/+", Base64Alphabet::UrlSafe));
}

}  // namespace
}  // namespace veyo
