// Runs against a real Secret Service (gnome-keyring in a throw-away session bus, see
// scripts/test.d/35-keyring.sh); not part of the plain ctest run. Keyring.* need an unlocked
// login keyring and run in file order (the last one locks it); NoKeyring.* need a daemon
// that holds no keyring at all; each PreparedThreads test runs alone in a session of its own.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/remembered_login.h"
#include "platform/credential_key_home.h"
#include "platform/credential_store.h"
#include "platform/data_protection.h"
#include "platform/key_homes.h"
#include "type_census.h"

namespace {

namespace fs = std::filesystem;
using veyo::platform::CredentialStore;

const std::string& run_tag() {
    static const std::string tag = "veyo-keyring-test-" + std::to_string(::getpid());
    return tag;
}

std::shared_ptr<CredentialStore> keyring() {
    static const auto store =
        veyo::platform::make_secret_service_store({"vn.example.KeyringTest.Credential"});
    return store;
}

class TempConfig {
  public:
    TempConfig() {
        std::string pattern = (fs::temp_directory_path() / "veyo-keyring-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    ~TempConfig() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path dir() const { return root_ / "vn.example.app"; }

  private:
    fs::path root_;
};

// Locks the default collection the way a screen lock would.
void lock_default_collection() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(bus, nullptr) << error->message;
    GVariant* alias = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(alias, nullptr) << error->message;
    const char* path = nullptr;
    g_variant_get(alias, "(&o)", &path);
    ASSERT_STRNE(path, "/");
    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&objects, "o", path);
    GVariant* locked = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "Lock", g_variant_new("(ao)", &objects),
        G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(locked, nullptr) << error->message;
    g_variant_unref(locked);
    g_variant_unref(alias);
    g_object_unref(bus);
}

TEST(Keyring, StoresReadsBackReplacesAndDeletes) {
    const std::string service = run_tag() + "/plain";
    auto store = keyring();

    auto missing = store->get(service, "user");
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing.value().has_value());

    const std::string secret = "{\"email\":\"c\u00f4@tr\u01b0\u1eddng.vn\",\"password\":\" p \"}";
    ASSERT_TRUE(store->set(service, "user", secret).ok());
    EXPECT_EQ(store->get(service, "user").value(), secret);
    // Another user name under the same service is another entry.
    EXPECT_FALSE(store->get(service, "other").value().has_value());

    ASSERT_TRUE(store->set(service, "user", "second").ok());
    EXPECT_EQ(store->get(service, "user").value(), "second");

    auto removed = store->remove(service, "user");
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_TRUE(removed.value());
    EXPECT_FALSE(store->get(service, "user").value().has_value());
    EXPECT_FALSE(store->remove(service, "user").value());
}

TEST(Keyring, RemembersALoginAcrossProcesses) {
    veyo::app::RecentLoginSlot slot;
    veyo::app::RememberedLoginEnv env;
    env.store = keyring();
    env.service = run_tag() + "/login";
    env.recent = &slot;

    auto saved = veyo::app::save_login_remember(env, "  an@example.vn ", "m\u1eadt kh\u1ea9u");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_TRUE(saved.value());

    // A fresh process: nothing in memory, the pair comes from the keyring.
    veyo::app::RecentLoginSlot fresh;
    env.recent = &fresh;
    auto loaded = veyo::app::load_login_remember(env);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(loaded.value().has_value());
    EXPECT_EQ(loaded.value()->email, "an@example.vn");
    EXPECT_EQ(loaded.value()->password, "m\u1eadt kh\u1ea9u");

    ASSERT_TRUE(veyo::app::clear_login_remember(env).ok());
    veyo::app::RecentLoginSlot empty;
    env.recent = &empty;
    EXPECT_FALSE(veyo::app::load_login_remember(env).value().has_value());
}

TEST(Keyring, DataProtectionKeyMovesFromTheFileIntoTheKeyring) {
    TempConfig config;
    auto file_home = veyo::platform::make_key_file_home(config.dir());
    auto store_home = veyo::platform::make_credential_store_key_home(keyring(), run_tag() + "/dp");

    const auto key = veyo::platform::find_or_make_user_key(config.dir(), {file_home.get()});
    ASSERT_TRUE(key.ok()) << key.error();
    ASSERT_TRUE(fs::exists(veyo::platform::key_file_path(config.dir())));

    const auto moved =
        veyo::platform::find_or_make_user_key(config.dir(), {store_home.get(), file_home.get()});
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_TRUE(*moved == *key);
    EXPECT_FALSE(fs::exists(veyo::platform::key_file_path(config.dir())));
    auto held = store_home->load();
    ASSERT_TRUE(held.ok()) << held.error();
    ASSERT_TRUE(held.value().has_value());
    EXPECT_TRUE(*held.value() == *key);
    ASSERT_TRUE(store_home->remove().ok());
}

// Last: leaves the keyring locked.
TEST(Keyring, LockedKeyringIsAnErrorNeverAPrompt) {
    const std::string service = run_tag() + "/locked";
    auto store = keyring();
    ASSERT_TRUE(store->set(service, "user", "kept").ok());
    TempConfig config;
    auto file_home = veyo::platform::make_key_file_home(config.dir());
    auto store_home = veyo::platform::make_credential_store_key_home(keyring(), run_tag() + "/dp2");
    ASSERT_TRUE(
        veyo::platform::find_or_make_user_key(config.dir(), {store_home.get(), file_home.get()})
            .ok());

    lock_default_collection();

    // Had any call tried to unlock, the daemon would have raised a prompt on the display and
    // the call would have ended by its time-out instead.
    const std::string locked =
        "The keyring is locked; unlock it in the desktop's password manager and try again";
    auto got = store->get(service, "user");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), locked);
    EXPECT_EQ(store->set(service, "user", "new").error(), locked);
    EXPECT_EQ(store->remove(service, "user").error(), locked);
    // A new entry cannot go into the locked collection either.
    EXPECT_EQ(store->set(service + "-new", "user", "x").error(), locked);

    // The remembered login reports the store's text.
    veyo::app::RecentLoginSlot slot;
    veyo::app::RememberedLoginEnv env{store, service, &slot, {}};
    EXPECT_EQ(veyo::app::save_login_remember(env, "an@example.vn", "pw").error(), locked);

    // The data protection key recorded in the keyring is unavailable, and no key file is made.
    auto protector =
        veyo::platform::open_user_data_protector(config.dir(), {store_home.get(), file_home.get()});
    EXPECT_EQ(protector->seal("x").error(),
              "Data protection is unavailable: Cannot read the data protection key from its "
              "home \"credential-store\": " +
                  locked);
    EXPECT_FALSE(fs::exists(veyo::platform::key_file_path(config.dir())));
}

}  // namespace

// Run alone in a session whose keyring daemon has no keyring yet (started by D-Bus
// activation, never unlocked): nothing may ask the user to create one.
TEST(NoKeyring, NothingIsStoredAndTheKeyGoesToThePrivateFile) {
    auto store = keyring();
    const std::string service = run_tag() + "/absent";
    auto got = store->get(service, "user");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_FALSE(got.value().has_value());
    auto stored = store->set(service, "user", "x");
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error(), "No default keyring exists in the Secret Service");

    TempConfig config;
    auto file_home = veyo::platform::make_key_file_home(config.dir());
    auto store_home = veyo::platform::make_credential_store_key_home(store, run_tag() + "/dp");
    auto key =
        veyo::platform::find_or_make_user_key(config.dir(), {store_home.get(), file_home.get()});
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_TRUE(fs::exists(veyo::platform::key_file_path(config.dir())));
}

// Each runs alone in a fresh session of its own (scripts/test.d/35-keyring.sh): the start's
// preparation happens once per process. After it, nothing a store does, on any road the
// session's keyring leads it, registers a GLib type or initialises a class: the start's web
// view builds on the main thread beside the key lookup and the remembered login.
namespace {

using namespace std::chrono_literals;

class PreparedThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        auto prepared = veyo::platform::prepare_secret_service_threads(10s);
        ASSERT_TRUE(prepared.ok()) << prepared.error();
    }
    // A store of its own, as the program's key lookup and remembered login each have.
    std::shared_ptr<CredentialStore> store_ =
        veyo::platform::make_secret_service_store({"vn.example.KeyringTest.Credential"});
};

TEST_F(PreparedThreads, UnlockedKeyring) {
    const auto before = veyo::test::type_census();
    const std::string service = run_tag() + "/prepared";
    auto missing = store_->get(service, "user");
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing.value().has_value());
    ASSERT_TRUE(store_->set(service, "user", "first").ok());
    ASSERT_TRUE(store_->set(service, "user", "second").ok());
    EXPECT_EQ(store_->get(service, "user").value(), std::optional<std::string>("second"));
    EXPECT_EQ(store_->remove(service, "user").value(), true);
    EXPECT_EQ(store_->remove(service, "user").value(), false);
    // The data protection key's first start: made, put in the keyring, read back.
    TempConfig config;
    auto store_home = veyo::platform::make_credential_store_key_home(store_, run_tag() + "/dp");
    auto file_home = veyo::platform::make_key_file_home(config.dir());
    auto key =
        veyo::platform::find_or_make_user_key(config.dir(), {store_home.get(), file_home.get()});
    ASSERT_TRUE(key.ok()) << key.error();
    EXPECT_EQ(veyo::test::census_added(before, veyo::test::type_census()),
              std::vector<std::string>{});
}

TEST_F(PreparedThreads, LockedKeyring) {
    const std::string service = run_tag() + "/prepared-locked";
    ASSERT_TRUE(store_->set(service, "user", "kept").ok());
    lock_default_collection();
    const auto before = veyo::test::type_census();
    EXPECT_FALSE(store_->get(service, "user").ok());
    EXPECT_FALSE(store_->set(service, "user", "other").ok());
    EXPECT_FALSE(store_->set(service, "someone else", "new").ok());
    EXPECT_FALSE(store_->remove(service, "user").ok());
    EXPECT_EQ(veyo::test::census_added(before, veyo::test::type_census()),
              std::vector<std::string>{});
}

TEST_F(PreparedThreads, NoKeyring) {
    const auto before = veyo::test::type_census();
    const std::string service = run_tag() + "/prepared-absent";
    auto got = store_->get(service, "user");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_FALSE(got.value().has_value());
    EXPECT_FALSE(store_->set(service, "user", "x").ok());
    EXPECT_EQ(store_->remove(service, "user").value(), false);
    EXPECT_EQ(veyo::test::census_added(before, veyo::test::type_census()),
              std::vector<std::string>{});
}

}  // namespace
