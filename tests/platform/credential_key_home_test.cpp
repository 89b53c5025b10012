/*
 * Checks where the data protection key lives: in the credential store if it answers, otherwise in
 * a private key file. The homes are passed in order of preference, and a record file in the config
 * folder names the one that holds the key, so a later start does not make a second key when that
 * home fails. An in-memory store with injectable faults plays the credential store and logs its
 * calls, which lets the tests follow a key from file to store step by step. The last tests cover
 * the program's own entry point and the names a store accepts.
 */
#include "platform/credential_key_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/credential_store.h"
#include "platform/data_protection.h"

namespace {

namespace fs = std::filesystem;
using veyo::platform::KeyHome;
using veyo::platform::MemoryCredentialStore;
using veyo::platform::UserKey;
using Op = MemoryCredentialStore::Op;

constexpr const char* kService = "vn.example.app/data-protection";
constexpr const char* kUser = "user-key";

// A file that cannot be opened yields an empty string, so a missing record shows up as a failed
// comparison.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Gives the form in which the store keeps a key: two lower-case digits a byte, high half first.
// Byte 165 becomes "a5", since 165 >> 4 is 10 and 165 & 15 is 5.
std::string hex_of(const UserKey& key) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : key.bytes) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

class CredentialKeyHome : public ::testing::Test {
  protected:
    CredentialKeyHome() {
        // mkdtemp replaces the X characters in place, so it needs a writable string, not a literal
        // or a temporary path.
        std::string pattern = (fs::temp_directory_path() / "veyo-keyhome-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        config_ = root_ / "vn.example.app";
        file_home_ = veyo::platform::make_key_file_home(config_);
    }
    ~CredentialKeyHome() override {
        std::error_code ec;
        // The error_code overload keeps a failed clean-up from throwing out of the destructor.
        fs::remove_all(root_, ec);
    }

    // Each call stands for one program start. The store comes first in the list and is therefore
    // preferred; the pointers are only lent, as the fixture owns both homes.
    veyo::Result<UserKey> find() {
        return veyo::platform::find_or_make_user_key(config_,
                                                     {store_home_.get(), file_home_.get()});
    }
    std::string record() const { return read_file(veyo::platform::key_home_record_path(config_)); }
    fs::path key_file() const { return veyo::platform::key_file_path(config_); }
    // Makes each operation fail with this text; a fault function that returns no value lets the
    // operation through. The pointer is kept, so pass a literal or something that outlives the
    // fault.
    void store_fails(const char* text) {
        store_->set_fault([text](Op, std::string_view, std::string_view) {
            return std::optional<std::string>(text);
        });
    }

    fs::path root_;
    fs::path config_;
    // Must stay above store_home_, whose initializer uses it.
    std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
    std::unique_ptr<KeyHome> store_home_ =
        veyo::platform::make_credential_store_key_home(store_, kService);
    // Built in the constructor body because it needs config_, which is known only once the
    // temporary folder exists.
    std::unique_ptr<KeyHome> file_home_;
};

TEST_F(CredentialKeyHome, FirstKeyGoesToTheStoreWhenItAnswers) {
    auto key = find();
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(store_->peek(kService, kUser), hex_of(*key));
    EXPECT_EQ(record(), "credential-store\n");
    EXPECT_FALSE(fs::exists(key_file()));

    // Later starts read the same key from the store.
    auto again = find();
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(*again == *key);
    // Still one entry: the second start did not add a key of its own.
    EXPECT_EQ(store_->size(), 1u);
}

TEST_F(CredentialKeyHome, StoreThatDoesNotAnswerLeavesTheKeyInThePrivateFile) {
    store_fails("The keyring is locked");
    auto key = find();
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(record(), "key-file\n");
    struct stat st {};
    ASSERT_EQ(::stat(key_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing was left behind in the store, so the file holds the only copy of the key.
    EXPECT_EQ(store_->size(), 0u);

    // Still silent at the next start: the same key from the file.
    EXPECT_TRUE(find().value() == *key);
}

TEST_F(CredentialKeyHome, KeyFileMovesOnlyOnceTheStoreHandsTheKeyBack) {
    // Offering only the file home puts the key there first, the state from which the moves below
    // are tried.
    const UserKey key = veyo::platform::find_or_make_user_key(config_, {file_home_.get()}).value();
    ASSERT_EQ(record(), "key-file\n");

    // Takes the write but does not keep it: the file stays the home.
    store_->set_drop_writes(true);
    EXPECT_TRUE(find().value() == key);
    // The store reported success, but reading back found nothing. The record and the file must
    // survive that, or the key would be lost.
    EXPECT_EQ(record(), "key-file\n");
    EXPECT_TRUE(fs::exists(key_file()));
    store_->set_drop_writes(false);

    // Refuses the write: nothing moves.
    store_->set_fault([](Op op, std::string_view, std::string_view) {
        // Only writes fail; reads still find an empty store, so the move gets as far as the write
        // and stops there.
        return op == Op::set ? std::optional<std::string>("write failed") : std::nullopt;
    });
    EXPECT_TRUE(find().value() == key);
    EXPECT_EQ(record(), "key-file\n");
    EXPECT_TRUE(fs::exists(key_file()));
    EXPECT_EQ(store_->size(), 0u);

    // Hands back something else than what was written: nothing moves, the file stays.
    int reads = 0;
    store_->set_fault([&](Op op, std::string_view, std::string_view) -> std::optional<std::string> {
        // A move reads twice, writes, then reads back, so the third get is the read-back. The
        // stored value is swapped just before it is answered, and the move must notice the
        // difference. Only gets are counted, because && stops early for other operations.
        if (op == Op::get && ++reads == 3) store_->put(kService, kUser, std::string(64, '0'));
        return std::nullopt;
    });
    EXPECT_TRUE(find().value() == key);
    EXPECT_EQ(record(), "key-file\n");
    EXPECT_TRUE(fs::exists(key_file()));
    // The swapped value has to go, or the next start would meet a foreign key in the store.
    store_->remove(kService, kUser).value();

    // Answers and keeps it: written, read back, recorded, and only then the file goes.
    store_->set_fault(nullptr);
    // The log also holds the calls of the earlier stages, so its length is noted and only what
    // follows is compared.
    const std::size_t calls_before = store_->calls().size();
    EXPECT_TRUE(find().value() == key);
    EXPECT_EQ(store_->peek(kService, kUser), hex_of(key));
    EXPECT_EQ(record(), "credential-store\n");
    EXPECT_FALSE(fs::exists(key_file()));
    const auto calls = store_->calls();
    const std::vector<std::string> tail(calls.begin() + static_cast<long>(calls_before),
                                        calls.end());
    const std::string entry = std::string(kService) + "/" + kUser;
    // The get after the set is the proof that the store kept the key.
    EXPECT_EQ(tail, (std::vector<std::string>{"get " + entry, "get " + entry, "set " + entry,
                                              "get " + entry}));

    // From now on the store is the only home: the file is never made again.
    EXPECT_TRUE(find().value() == key);
    EXPECT_FALSE(fs::exists(key_file()));
}

TEST_F(CredentialKeyHome, RecordedStoreThatCannotGiveTheKeyFailsWithoutASecondKey) {
    const UserKey key = find().value();
    // Sealed while the key was available, to show that the value stays closed during each failure
    // and opens again afterwards.
    const std::string sealed = veyo::platform::make_aes_gcm_protector(key)->seal("phiên").value();

    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* error;
    };
    // "damaged" swaps the first two digits for "zz", keeping the length but not the hex form;
    // "short" drops them, leaving 62 digits of 64. Both must be reported as damage and not used as
    // a key.
    const std::vector<Case> cases{
        {"locked", [&] { store_fails("The keyring is locked"); },
         "Data protection is unavailable: Cannot read the data protection key from its home "
         "\"credential-store\": The keyring is locked"},
        {"gone", [&] { store_->remove(kService, kUser).value(); },
         "Data protection is unavailable: The data protection key is missing from its home "
         "\"credential-store\"; no new key is made so that values sealed under it stay readable"},
        {"damaged", [&] { store_->put(kService, kUser, "zz" + hex_of(key).substr(2)); },
         "Data protection is unavailable: Cannot read the data protection key from its home "
         "\"credential-store\": The data protection key in the credential store is damaged"},
        {"short", [&] { store_->put(kService, kUser, hex_of(key).substr(2)); },
         "Data protection is unavailable: Cannot read the data protection key from its home "
         "\"credential-store\": The data protection key in the credential store is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the fault and restores the key, so one case does not carry over into the next.
        store_->set_fault(nullptr);
        store_->put(kService, kUser, hex_of(key));
        c.arrange();
        // Taken after the damage is done: the entry must stay just as it was found, even when it
        // is missing or unreadable.
        const auto before = store_->peek(kService, kUser);
        // A protector is returned even without a key; the reason appears as the error of each seal
        // and open.
        auto protector = veyo::platform::open_user_data_protector(
            config_, {store_home_.get(), file_home_.get()});
        EXPECT_EQ(protector->seal("x").error(), c.error);
        EXPECT_EQ(protector->open(sealed).error(), c.error);
        EXPECT_FALSE(fs::exists(key_file()));
        EXPECT_EQ(store_->peek(kService, kUser), before);
        EXPECT_EQ(record(), "credential-store\n");
    }

    // Once the store answers again, values sealed before open again.
    store_->set_fault(nullptr);
    store_->put(kService, kUser, hex_of(key));
    auto protector =
        veyo::platform::open_user_data_protector(config_, {store_home_.get(), file_home_.get()});
    EXPECT_EQ(protector->open(sealed).value(), "phiên");
}

TEST_F(CredentialKeyHome, NeverReplacesAKeyAlreadyInTheStore) {
    // 64 hex digits make a well-formed key, so it can be adopted further down.
    const std::string foreign(64, 'a');
    store_->put(kService, kUser, foreign);
    // Calls the home directly, past the search that would have found the existing key, to show
    // that the home itself refuses to overwrite.
    auto stored = store_home_->store(veyo::platform::make_random_user_key().value());
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), "A data protection key is already kept in the credential store");
    EXPECT_EQ(store_->peek(kService, kUser), foreign);

    // Without a record, the key found there is adopted rather than a new one made.
    auto key = find();
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(hex_of(*key), foreign);
    EXPECT_EQ(record(), "credential-store\n");
}

TEST(CredentialKeyHomeApp, ProgramProtectorKeepsItsKeyInTheStore) {
    std::string pattern = (fs::temp_directory_path() / "veyo-keyhome-XXXXXX").string();
    const fs::path root = ::mkdtemp(pattern.data());
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before the variable is changed, because the pointer from getenv may not stay valid
    // after setenv.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);

    auto store = std::make_shared<MemoryCredentialStore>();
    // The protector is dropped once it has sealed, so opening the value below depends on the
    // second one fetching the same key from the store.
    const std::string sealed =
        veyo::platform::open_app_data_protector_with_store("vn.example.app", store)
            ->seal("token")
            .value();
    EXPECT_TRUE(store->peek("vn.example.app/data-protection", "user-key").has_value());
    EXPECT_FALSE(fs::exists(root / "vn.example.app" / "data-protection.key"));
    EXPECT_EQ(veyo::platform::open_app_data_protector_with_store("vn.example.app", store)
                  ->open(sealed)
                  .value(),
              "token");

    // The pointer is only tested for null here. It tells a variable that was unset from one that
    // was empty, which the saved copy cannot.
    if (old) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(CredentialNames, StoresRefuseNamesTheyCannotAddress) {
    MemoryCredentialStore store;
    struct Case {
        std::string service;
        std::string user;
        bool ok;
    };
    // Both names must be non-empty, valid UTF-8 and free of NUL; letters beyond ASCII are fine.
    // For the service, 1024 one-byte characters pass and 1025 fail. "s\0v" needs its length of 3,
    // or it would shrink to a valid "s".
    for (const Case& c :
         {Case{"vn.example.app/login", "remember-password-login", true},
          Case{"d\u1ecbch v\u1ee5", "ng\u01b0\u1eddi d\u00f9ng", true}, Case{"", "user", false},
          Case{"svc", "", false}, Case{std::string("s\0v", 3), "user", false},
          Case{"svc\xff", "user", false}, Case{std::string(1025, 's'), "u", false},
          Case{std::string(1024, 's'), "u", true}}) {
        // For a good name this succeeds although nothing is stored yet: a missing entry is not an
        // error. Each operation checks the names itself, and the final remove leaves the store
        // empty for the next case.
        EXPECT_EQ(store.get(c.service, c.user).ok(), c.ok) << c.service;
        EXPECT_EQ(store.set(c.service, c.user, "x").ok(), c.ok) << c.service;
        EXPECT_EQ(store.remove(c.service, c.user).ok(), c.ok) << c.service;
    }
}

}  // namespace
