/*
 * Checks where the user key is kept: in a credential store, in a file, or moved from the file to
 * the store. The aim throughout is that an existing key is never replaced by a new one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/credential_key_home.h"

namespace veyo::platform {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    // The process id keeps test processes running at the same time out of each other's folder.
    fs::path path = fs::temp_directory_path() / ("veyo-keyhome-" + std::to_string(getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

TEST(CredentialKeyHome, KeepsTheKeyAndNeverOverwritesIt) {
    auto store = make_memory_credential_store();
    auto home = make_credential_store_home(store, "vn.test");
    EXPECT_EQ(home->name(), "secret-service");
    EXPECT_FALSE(home->load()->has_value());
    auto key = make_random_user_key();
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(home->store(*key).ok());
    // Two dereferences: the first opens the Result, the second the optional inside it.
    EXPECT_EQ(**home->load(), *key);
    EXPECT_FALSE(home->store(*make_random_user_key()).ok());
    EXPECT_EQ(**home->load(), *key);
    // Writes past the key home, directly to the entry it reads.
    ASSERT_TRUE(store->write("vn.test/data-protection", "user-key", "zz").ok());
    EXPECT_FALSE(home->load().ok()) << "a malformed key is an error, never a fresh key";
}

TEST(CredentialKeyHome, AnExistingKeyFileMovesIntoTheStore) {
    TempDir dir;
    auto file_home = make_key_file_home(dir.path);
    // The list holds plain pointers, so file_home must outlive it.
    std::vector<KeyHome*> file_only{file_home.get()};
    auto first = find_or_make_user_key(dir.path, file_only);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(fs::exists(key_file_path(dir.path)));

    auto store = make_memory_credential_store();
    auto cred_home = make_credential_store_home(store, "vn.test");
    // Order is preference: the key is found in the later home and ends up in the first.
    std::vector<KeyHome*> both{cred_home.get(), file_home.get()};
    auto moved = find_or_make_user_key(dir.path, both);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(*moved, *first) << "the same key, never a second one";
    EXPECT_EQ(**cred_home->load(), *first);
    EXPECT_FALSE(fs::exists(key_file_path(dir.path)));
}

}  // namespace
}  // namespace veyo::platform
