/*
 * Exercises the sealing of values and the choice of where the sealing key lives, using real files
 * in a temporary folder. The first tests pin down the sealed byte layout, the exact error texts
 * and the protector that waits for a key lookup. The KeyHomes tests call find() several times on
 * one config folder, and each call starts from the key file and the home record that earlier steps
 * left, so the order of steps within a test matters. FakeHome plays a preferred home whose answers
 * a test switches between lookups. The last test reaches the app-level entry point through an
 * environment variable.
 */
#include "platform/data_protection.h"
#include "platform/key_homes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <map>

#include "../support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using veyo::platform::DataProtector;
using veyo::platform::KeyHome;
using veyo::platform::UserKey;
using veyo::testing::TempDir;

// Binary mode brings key bytes back unchanged. A file that cannot be opened gives an empty string
// instead of an error, so callers compare the content or the size.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mask drops the file type but keeps the set-uid, set-gid and sticky bits, so a comparison
// with 0600 also fails when one of those is set. If stat fails, the test is marked as failed and
// the zeroed struct gives 0.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(DataProtection, SealsAndOpensAnyBytes) {
    const auto protector = veyo::platform::make_memory_protector();
    // The binary value needs its explicit length of 11: built from the literal alone, the string
    // would end at its leading zero byte and be empty.
    const std::string values[] = {
        "",
        "x",
        R"({"accessToken":"a.b.c","refreshToken":"r"})",
        std::string("\0\x01\xff binary\0", 11),
        "Tiếng Việt có dấu",
        std::string(1 << 20, 'z'),
    };
    for (const auto& plain : values) {
        auto sealed = protector->seal(plain);
        ASSERT_TRUE(sealed.ok()) << sealed.error();
        // The fixed overhead is 5 bytes of magic and version, 12 of nonce and 16 of tag, so the
        // empty string seals to 33 bytes and "x" to 34.
        EXPECT_EQ(sealed->size(), plain.size() + 33);
        EXPECT_EQ(sealed->substr(0, 5), std::string("VYDP\x01", 5));
        // Very short values are left out: the empty string is found in every string, and a single
        // byte can turn up in the sealed bytes by chance.
        if (plain.size() >= 4) {
            EXPECT_EQ(sealed->find(plain.substr(0, 16)), std::string::npos);
        }
        auto opened = protector->open(*sealed);
        ASSERT_TRUE(opened.ok()) << opened.error();
        EXPECT_EQ(*opened, plain);
    }
    // A fresh nonce per value: the same plain text never seals to the same bytes.
    EXPECT_NE(protector->seal("same").value(), protector->seal("same").value());
}

TEST(DataProtection, RefusesTamperedForeignAndMalformedValues) {
    const auto protector = veyo::platform::make_memory_protector();
    const std::string sealed = protector->seal("refresh-token-value").value();
    const std::string wrong_key =
        "Protected value could not be decrypted: it was sealed under another key or has been "
        "damaged";

    struct Case {
        const char* what;
        std::string input;
        std::string error;
    };
    // Flips the lowest bit of one byte in a copy, so the length stays right and only the content
    // is wrong.
    auto flipped = [&](std::size_t at) {
        std::string s = sealed;
        s[at] = static_cast<char>(s[at] ^ 0x01);
        return s;
    };
    std::string future = sealed;
    future[4] = 2;
    // The sealed value is 19 + 33 = 52 bytes: magic at 0 to 3, version at 4, nonce at 5 to 16,
    // ciphertext at 17 to 35, tag at 36 to 51. The cut tag leaves 51 bytes, still above the
    // minimum of 33, so it fails in decryption; 32 bytes is one below the minimum and is refused
    // as a format error.
    const Case cases[] = {
        {"magic", flipped(0), "Protected value is not in a known sealed format"},
        {"version", future, "Protected value has unsupported format version 2"},
        {"nonce", flipped(6), wrong_key},
        {"ciphertext", flipped(5 + 12 + 3), wrong_key},
        {"tag", flipped(sealed.size() - 1), wrong_key},
        {"cut tag", sealed.substr(0, sealed.size() - 1), wrong_key},
        {"too short", sealed.substr(0, 32), "Protected value is not in a known sealed format"},
        {"plain text", "refresh-token-value", "Protected value is not in a known sealed format"},
        {"empty", "", "Protected value is not in a known sealed format"},
    };
    for (const auto& c : cases) {
        auto opened = protector->open(c.input);
        ASSERT_FALSE(opened.ok()) << c.what;
        EXPECT_EQ(opened.error(), c.error) << c.what;
    }
    // Each memory protector has a key of its own. An intact value under another key fails just as
    // a damaged one does, which is why both share one message.
    auto other = veyo::platform::make_memory_protector()->open(sealed);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error(), wrong_key);
}

TEST(DataProtection, UnavailableProtectorFailsEveryCallWithItsReason) {
    const auto protector = veyo::platform::make_unavailable_protector("no key");
    EXPECT_EQ(protector->seal("v").error(), "Data protection is unavailable: no key");
    // "v" is not in the sealed format, yet the error is the missing key: the reason for being
    // unavailable comes before any look at the input.
    EXPECT_EQ(protector->open("v").error(), "Data protection is unavailable: no key");
}

TEST(DataProtection, PendingProtectorWaitsForTheLookupAndActsAsWhatItFound) {
    std::promise<std::shared_ptr<veyo::platform::DataProtector>> found;
    const auto pending = veyo::platform::make_pending_protector(found.get_future().share());
    const auto key = veyo::platform::make_memory_protector();
    // A call made before the key is known waits for it.
    EXPECT_FALSE(pending->key_known());
    // std::launch::async forces a separate thread. A deferred call would run only at early.get(),
    // after the key is set, and the wait would go untested. The result is the same whichever
    // thread gets ahead.
    auto early = std::async(std::launch::async, [&] { return pending->seal("ghi nhớ"); });
    found.set_value(key);
    EXPECT_TRUE(pending->key_known());
    auto sealed = early.get();
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    // Opening with the key's own protector, and the reverse on the next line, shows that the
    // pending protector adds no layer of its own to the sealed bytes.
    EXPECT_EQ(key->open(*sealed).value(), "ghi nhớ");
    EXPECT_EQ(pending->open(*key->seal("x")).value(), "x");

    // A lookup that found no key: its reason, word for word.
    std::promise<std::shared_ptr<veyo::platform::DataProtector>> missing;
    missing.set_value(veyo::platform::make_unavailable_protector("locked"));
    const auto none = veyo::platform::make_pending_protector(missing.get_future().share());
    EXPECT_EQ(none->seal("v").error(), "Data protection is unavailable: locked");
    EXPECT_EQ(none->open("v").error(), "Data protection is unavailable: locked");
}

// A stand-in for a preferred home such as the credential store.
class FakeHome : public KeyHome {
  public:
    explicit FakeHome(std::string name) : name_(std::move(name)) {}
    // The lookup writes this name into the record file and later matches the record against it.
    std::string name() const override { return name_; }
    // Keeps "answered but holds no key", an empty optional, apart from "did not answer", an error.
    // The lookup treats the two differently.
    veyo::Result<std::optional<UserKey>> load() override {
        if (!answers) return veyo::Err("fake home does not answer");
        return key;
    }
    // Refuses to overwrite a held key, so a lookup cannot replace a foreign key here unnoticed.
    veyo::Result<void> store(const UserKey& k) override {
        if (!answers || refuses_store) return veyo::Err("fake home refuses");
        if (key) return veyo::Err("fake home already holds a key");
        key = k;
        return veyo::Ok();
    }
    veyo::Result<void> remove() override {
        key.reset();
        return veyo::Ok();
    }

    // With answers off, both load and store fail; with refuses_store on, the home can still be
    // read but takes no key.
    bool answers = true;
    bool refuses_store = false;
    std::optional<UserKey> key;

  private:
    std::string name_;
};

class KeyHomes : public ::testing::Test {
  protected:
    // The fixture only names this folder and does not create it, so a test that writes into it
    // before any lookup has to create it first.
    fs::path config() const { return tmp_.path() / "config" / "vn.example.app"; }
    fs::path key_file() const { return veyo::platform::key_file_path(config()); }
    fs::path record() const { return veyo::platform::key_home_record_path(config()); }

    // The homes are listed in order of preference. The pointers do not own them, so each home must
    // outlive the call.
    veyo::Result<UserKey> find(std::vector<KeyHome*> homes) {
        return veyo::platform::find_or_make_user_key(config(), homes);
    }

    // Must stay above file_home_: members are initialised in declaration order, and config() reads
    // tmp_ while file_home_ is being built.
    TempDir tmp_;
    std::unique_ptr<KeyHome> file_home_ = veyo::platform::make_key_file_home(config());
};

TEST_F(KeyHomes, FirstKeyGoesToAPrivateKeyFileAndIsRecorded) {
    auto key = find({file_home_.get()});
    ASSERT_TRUE(key.ok()) << key.error();

    EXPECT_EQ(key_file().parent_path(), config());
    EXPECT_EQ(mode_of(config()), 0700u);
    EXPECT_EQ(mode_of(key_file()), 0600u);
    EXPECT_EQ(mode_of(record()), 0600u);
    const std::string raw = read_file(key_file());
    // Asserted, not just expected, because the memcmp below would read past the end of a shorter
    // string.
    ASSERT_EQ(raw.size(), 32u);
    EXPECT_EQ(0, std::memcmp(raw.data(), key->bytes.data(), 32));
    EXPECT_EQ(read_file(record()), "key-file\n");
    // Nothing but the key and the record is left behind (no temporary files).
    EXPECT_EQ(std::distance(fs::directory_iterator(config()), fs::directory_iterator()), 2);

    // A later start finds the same key: values sealed before stay readable.
    const auto first = veyo::platform::make_aes_gcm_protector(*key);
    const std::string sealed = first->seal("session").value();
    auto again = veyo::platform::open_user_data_protector(config(), {file_home_.get()});
    EXPECT_EQ(again->open(sealed).value(), "session");
}

TEST_F(KeyHomes, RecordedHomeThatCannotBeReadIsAnErrorAndNoSecondKeyIsMade) {
    ASSERT_TRUE(find({file_home_.get()}).ok());

    // The key file replaced by something unreadable.
    fs::remove(key_file());
    // A directory under the key file's name exists, so it does not count as missing, yet it cannot
    // be read as a file, not even by root.
    fs::create_directory(key_file());
    auto broken = find({file_home_.get()});
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().find("Cannot read the data protection key from its home \"key-file\""),
              std::string::npos)
        << broken.error();
    auto protector = veyo::platform::open_user_data_protector(config(), {file_home_.get()});
    // Opening the protector reports no error itself; the failed lookup shows up in each later
    // call. rfind with position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(protector->seal("x").error().rfind("Data protection is unavailable: ", 0), 0u);
    fs::remove(key_file());

    // The key file gone while the record names it: still no new key.
    auto missing = find({file_home_.get()});
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("missing from its home \"key-file\""), std::string::npos);
    EXPECT_FALSE(fs::exists(key_file()));

    // A damaged key file is refused, not replaced.
    std::ofstream(key_file(), std::ios::binary) << "short";
    auto damaged = find({file_home_.get()});
    ASSERT_FALSE(damaged.ok());
    EXPECT_NE(damaged.error().find("is damaged (5 bytes instead of 32)"), std::string::npos);
    EXPECT_EQ(read_file(key_file()), "short");

    // A preferred home that answers does not tempt the lookup into a fresh key either.
    FakeHome preferred("credential-store");
    EXPECT_FALSE(find({&preferred, file_home_.get()}).ok());
    EXPECT_FALSE(preferred.key.has_value());
}

TEST_F(KeyHomes, UnreadableKeyFilePermissionsAreAnError) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    ASSERT_TRUE(find({file_home_.get()}).ok());
    fs::permissions(key_file(), fs::perms::none);
    auto key = find({file_home_.get()});
    ASSERT_FALSE(key.ok());
    EXPECT_NE(key.error().find("Permission denied"), std::string::npos) << key.error();
}

TEST_F(KeyHomes, WithoutARecordAnExistingKeyIsAdoptedNeverReplaced) {
    const UserKey original = find({file_home_.get()}).value();
    fs::remove(record());
    auto adopted = find({file_home_.get()});
    ASSERT_TRUE(adopted.ok()) << adopted.error();
    EXPECT_TRUE(*adopted == original);
    EXPECT_EQ(read_file(record()), "key-file\n");

    // Without a record, an unreadable key file blocks making a new one.
    fs::remove(record());
    fs::remove(key_file());
    fs::create_directory(key_file());
    auto blocked = find({file_home_.get()});
    ASSERT_FALSE(blocked.ok());
    // A failed lookup writes no record, so the next one decides from the homes again.
    EXPECT_FALSE(fs::exists(record()));
}

TEST_F(KeyHomes, RecordNamingAnUnknownHomeIsAnError) {
    fs::create_directories(config());
    // The record names a home that is not in the list passed to find(). The error quotes the name
    // without the line break stored after it.
    std::ofstream(record()) << "credential-store\n";
    auto key = find({file_home_.get()});
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error(),
              "The data protection key is kept in \"credential-store\", which this program cannot "
              "reach");
    EXPECT_FALSE(fs::exists(key_file()));
}

TEST_F(KeyHomes, PreferredHomeGetsTheFirstKeyWhenItAnswers) {
    FakeHome preferred("credential-store");
    auto key = find({&preferred, file_home_.get()});
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(preferred.key.has_value());
    EXPECT_TRUE(*preferred.key == *key);
    EXPECT_FALSE(fs::exists(key_file()));
    EXPECT_EQ(read_file(record()), "credential-store\n");
}

TEST_F(KeyHomes, SilentPreferredHomeLeavesTheKeyInTheFileUntilItAnswers) {
    FakeHome preferred("credential-store");
    preferred.answers = false;
    const UserKey key = find({&preferred, file_home_.get()}).value();
    EXPECT_EQ(read_file(record()), "key-file\n");

    // Still silent: nothing moves.
    EXPECT_TRUE(find({&preferred, file_home_.get()}).value() == key);
    EXPECT_TRUE(fs::exists(key_file()));

    // Refuses to take the key: the file stays the home.
    preferred.answers = true;
    // The home now loads as empty but fails on store, so the move breaks off after the lookup has
    // chosen to try it. The key file must survive that.
    preferred.refuses_store = true;
    EXPECT_TRUE(find({&preferred, file_home_.get()}).value() == key);
    EXPECT_EQ(read_file(record()), "key-file\n");
    EXPECT_TRUE(fs::exists(key_file()));

    // Holding a different key: neither is touched.
    preferred.refuses_store = false;
    preferred.key = veyo::platform::make_random_user_key().value();
    const UserKey foreign = *preferred.key;
    EXPECT_TRUE(find({&preferred, file_home_.get()}).value() == key);
    EXPECT_TRUE(*preferred.key == foreign);
    EXPECT_TRUE(fs::exists(key_file()));

    // Answers and is empty: the key moves, is recorded there, and the file goes.
    preferred.key.reset();
    EXPECT_TRUE(find({&preferred, file_home_.get()}).value() == key);
    ASSERT_TRUE(preferred.key.has_value());
    EXPECT_TRUE(*preferred.key == key);
    EXPECT_EQ(read_file(record()), "credential-store\n");
    EXPECT_FALSE(fs::exists(key_file()));

    // From now on only the credential store is asked.
    preferred.answers = false;
    EXPECT_FALSE(find({&preferred, file_home_.get()}).ok());
    // A fresh key in the file would leave everything sealed under the moved key unreadable, so an
    // error is the right result.
    EXPECT_FALSE(fs::exists(key_file()));
}

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
  public:
    void set(const char* name, const char* value) {
        // Only the first call for a name saves the old value; a second call would otherwise save
        // the test's own value as the one to restore. The value is copied because setenv may
        // invalidate the pointer from getenv.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Runs on an early return from a failed ASSERT too, so later tests see the old environment.
    ~EnvGuard() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    // An empty optional means the variable was not set, which is restored by unsetting it and not
    // by setting it to an empty string.
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(DataProtection, AppProtectorKeepsItsKeyInTheConfigFolder) {
    TempDir tmp;
    // Declared after tmp, so it is destroyed first and the variable no longer points into the
    // folder when that is removed.
    EnvGuard env;
    env.set("XDG_CONFIG_HOME", (tmp.path() / "conf").c_str());
    const std::string sealed =
        veyo::platform::open_app_data_protector("vn.example.app")->seal("token").value();
    EXPECT_EQ(mode_of(tmp.path() / "conf" / "vn.example.app" / "data-protection.key"), 0600u);
    EXPECT_EQ(veyo::platform::open_app_data_protector("vn.example.app")->open(sealed).value(),
              "token");
}

}  // namespace
