/*
 * Tests saving, loading and clearing one remembered login, using a store wrapper that can be told
 * to fail or to return old data. The clock and the sleep function are replaced, so the 120-second
 * copy and the retry pauses are checked without waiting. Entries under the older service name are
 * seeded directly to check that loading moves them to the current one.
 */
#include "app/remembered_login.h"

#include <gtest/gtest.h>

#include <vector>

namespace veyo::app {
namespace {

using namespace std::chrono;
using platform::CredentialStore;

// A store that can fail on demand and can lie on reads, over an in-memory one.
class FlakyStore : public CredentialStore {
  public:
    // Public so that tests can seed and inspect entries without meeting the failure switches or
    // adding to the read count.
    std::shared_ptr<CredentialStore> inner = platform::make_memory_credential_store();
    bool fail_read = false;
    bool fail_write_current = false;
    bool reads_return_stale = false;
    int reads = 0;

    Result<std::optional<std::string>> read(std::string_view s, std::string_view u) override {
        ++reads;
        if (fail_read) return Err("Credential store: the keyring is locked");
        // Well-formed but for another login, so a read-back parses and still does not match.
        if (reads_return_stale)
            return std::optional<std::string>(R"({"email":"old","password":"x"})");
        return inner->read(s, u);
    }
    Result<void> write(std::string_view s, std::string_view u, std::string_view v) override {
        // Legacy writes still pass, so only the move to the current name can fail.
        if (fail_write_current && s != kLegacyLoginService)
            return Err("Credential store: write refused");
        return inner->write(s, u, v);
    }
    Result<bool> remove(std::string_view s, std::string_view u) override {
        return inner->remove(s, u);
    }
};

// The store is declared before login, which is built from it. Both lambdas capture this, so a
// Fixture must stay where it was constructed. Pauses are recorded instead of slept.
struct Fixture {
    std::shared_ptr<FlakyStore> store = std::make_shared<FlakyStore>();
    RememberedLoginStore login{store, "vn.test/login"};
    steady_clock::time_point clock = steady_clock::time_point() + hours(1);
    std::vector<milliseconds> pauses;
    Fixture() {
        login.now = [this] { return clock; };
        login.sleep = [this](milliseconds d) { pauses.push_back(d); };
    }
};

TEST(RememberedLogin, SaveLoadClearRoundTrip) {
    Fixture f;
    // The email loses its outer white space, including the no-break space, while the password
    // keeps its spaces because they may belong to it.
    auto saved = save_login_remember(f.login, "  \u00a0co@truong.vn\t", "  p@ss ");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, Reply(true));
    EXPECT_TRUE(f.pauses.empty()) << "the first read-back matched";
    EXPECT_EQ(*f.store->inner->read("vn.test/login", kLoginUser),
              std::optional<std::string>(R"({"email":"co@truong.vn","password":"  p@ss "})"));

    auto loaded = load_login_remember(f.login);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->dump(), R"({"email":"co@truong.vn","password":"  p@ss "})");

    ASSERT_TRUE(clear_login_remember(f.login).ok());
    EXPECT_EQ(*load_login_remember(f.login), Reply(nullptr));
    EXPECT_EQ(*clear_login_remember(f.login), Reply(nullptr)) << "nothing to clear is fine";
}

// The legacy value is a two-element array, email first. Loading rewrites it as an object under the
// current name and removes the old entry.
TEST(RememberedLogin, ALegacyEntryMovesToTheCurrentName) {
    Fixture f;
    ASSERT_TRUE(f.store->inner->write(kLegacyLoginService, kLoginUser, R"(["cu@x.vn","pw"])").ok());
    auto loaded = load_login_remember(f.login);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->dump(), R"({"email":"cu@x.vn","password":"pw"})");
    EXPECT_EQ(*f.store->inner->read("vn.test/login", kLoginUser),
              std::optional<std::string>(R"({"email":"cu@x.vn","password":"pw"})"));
    EXPECT_FALSE(f.store->inner->read(kLegacyLoginService, kLoginUser)->has_value());
}

// The login is still returned, and the old entry must stay because it is the only stored copy.
TEST(RememberedLogin, ALegacyEntryStaysWhenTheCurrentWriteFails) {
    Fixture f;
    ASSERT_TRUE(f.store->inner->write(kLegacyLoginService, kLoginUser, R"(["cu@x.vn","pw"])").ok());
    f.store->fail_write_current = true;
    auto loaded = load_login_remember(f.login);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ((*loaded)["email"], "cu@x.vn");
    EXPECT_TRUE(f.store->inner->read(kLegacyLoginService, kLoginUser)->has_value());
}

TEST(RememberedLogin, TheRecentCopyCoversStoreFailuresFor120Seconds) {
    Fixture f;
    ASSERT_TRUE(save_login_remember(f.login, "a@b.vn", "pw").ok());
    f.store->fail_read = true;
    // The limit is inclusive: at exactly 120 seconds the copy still answers, and at 121 the
    // store's own error comes through.
    f.clock += seconds(120);
    auto within = load_login_remember(f.login);
    ASSERT_TRUE(within.ok());
    EXPECT_EQ((*within)["email"], "a@b.vn");
    f.clock += seconds(1);
    auto after = load_login_remember(f.login);
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), "Credential store: the keyring is locked");
    EXPECT_EQ(after.error().find("pw"), std::string::npos);
}

// Saving succeeds with false when the write went through but was never confirmed. Eight reads have
// seven pauses between them, 35, 70 and so on up to 245 ms, 980 ms in total, with none after the
// last read.
TEST(RememberedLogin, ReadBackGivesUpAfterEightAttempts) {
    Fixture f;
    f.store->reads_return_stale = true;
    auto saved = save_login_remember(f.login, "a@b.vn", "pw");
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(*saved, Reply(false));
    EXPECT_EQ(f.store->reads, 8);
    std::vector<milliseconds> want;
    for (int i = 1; i < 8; ++i)
        want.push_back(milliseconds(35 * i));
    EXPECT_EQ(f.pauses, want);
}

TEST(RememberedLogin, DecodesOnlyTheTwoForms) {
    // Key order does not matter and unknown keys are ignored.
    EXPECT_TRUE(decode_remembered_login(R"({"password":"p","email":"e","x":1})").ok());
    EXPECT_TRUE(decode_remembered_login(R"(["e","p"])").ok());
    for (const char* bad : {R"({"email":"e"})", R"(["e"])", R"({"email":1,"password":"p"})",
                            "\"text\"", "not json"}) {
        EXPECT_FALSE(decode_remembered_login(bad).ok()) << bad;
    }
    // An unreadable entry makes loading fail, which keeps it distinct from the null reply for no
    // entry.
    Fixture f;
    ASSERT_TRUE(f.store->inner->write("vn.test/login", kLoginUser, "garbage").ok());
    EXPECT_FALSE(load_login_remember(f.login).ok());
}

}  // namespace
}  // namespace veyo::app
