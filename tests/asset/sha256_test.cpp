/*
 * Checks SHA-256 digests of streamed pieces and of files, and the clean-up of an expected digest
 * before it is compared.
 */
#include "asset/sha256.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace veyo::asset {
namespace {

TEST(Sha256, StreamedPiecesGiveTheDigestOfTheWhole) {
    Sha256 h;
    h.update("a");
    h.update("");
    h.update("bc");
    EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Starts over after finishing: the empty message.
    EXPECT_EQ(h.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sha256, FileDigestMatchesTheInMemoryDigestAcrossReadBoundaries) {
    std::string path = ::testing::TempDir() + "sha256_file_" + std::to_string(::getpid());
    // The odd 17 bytes leave a short last read for a buffer of any even size.
    std::string data(200 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31 + 7);
    // The temporary stream closes at the end of the statement, so the data is in the file before
    // it is hashed.
    std::ofstream(path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
    Sha256 h;
    h.update(data);
    auto file = sha256_file_hex(path);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(*file, h.finish_hex());
    std::remove(path.c_str());

    auto missing = sha256_file_hex(path);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(Sha256, ExpectedDigestIsTrimmedAndLowerCased) {
    EXPECT_EQ(normalize_expected_sha256("  ABCdef09\t\n"), "abcdef09");
    // The no-break space U+00A0 and the ideographic space U+3000 are trimmed as well. The literal
    // is split because \xA0AB would be read as one hex escape.
    EXPECT_EQ(normalize_expected_sha256("\xC2\xA0"
                                        "AB"
                                        "\xE3\x80\x80"),
              "ab");
    EXPECT_EQ(normalize_expected_sha256("A B"), "a b");
}

}  // namespace
}  // namespace veyo::asset
