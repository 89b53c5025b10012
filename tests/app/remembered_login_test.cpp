/*
 * Checks how one email and password pair is saved, loaded and cleared, using an in-memory
 * credential store and a clock the tests move by hand. A save writes the entry under the current
 * service name and reads it back with growing pauses; a load tries the current name, then the
 * legacy name, and falls back on a recent copy in memory that counts for two minutes. The
 * fixture's env_ ties the store, the copy and the clock together, so a fault or a time step set in
 * a test reaches the code under test. The last tests cover the JSON reader by itself and the
 * replies of the three commands.
 */
#include "app/remembered_login.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/remembered_login_commands.h"
#include "platform/credential_store.h"

namespace {

using veyo::app::RememberedLogin;
using veyo::app::RememberedLoginEnv;
using veyo::platform::MemoryCredentialStore;
using Op = MemoryCredentialStore::Op;
using namespace std::chrono_literals;

constexpr const char* kService = "vn.example.app/login";
constexpr const char* kLegacy = "com.veyo.desktop-app/login";
constexpr const char* kUser = "remember-password-login";

// A copy of env_ still points at this fixture's store and clock, and at the same recent slot
// unless the test replaces it. Tests use such copies to change one setting and keep the rest.
class RememberedLoginTest : public ::testing::Test {
  protected:
    RememberedLoginTest() {
        // The slot asks now_ for the time, so a test ages the recent copy by assigning to now_.
        slot_.now = [this] { return now_; };
        env_.store = store_;
        env_.service = kService;
        env_.recent = &slot_;
        // Notes the pause and moves the clock on at once, so the retries take no real time but
        // still age the recent copy.
        env_.sleep = [this](std::chrono::milliseconds ms) {
            pauses_.push_back(ms.count());
            now_ += ms;
        };
    }

    // Makes every call of `op` on `service` fail with `text`.
    void fail(Op op, std::string service, std::string text) {
        // Faults add up until heal is called: a second call keeps the first fault in force. The
        // hook reads the list at each store call and takes the text of the first match.
        faults_.push_back({op, std::move(service), std::move(text)});
        store_->set_fault([this](Op o, std::string_view service, std::string_view) {
            for (const auto& f : faults_) {
                if (f.op == o && f.service == service) return std::optional<std::string>(f.text);
            }
            // An empty optional lets the call through to the store.
            return std::optional<std::string>{};
        });
    }
    // The list has to be emptied as well as the hook removed, or the next fail would bring the old
    // faults back.
    void heal() {
        faults_.clear();
        store_->set_fault(nullptr);
    }

    // peek is neither stopped by a fault on get nor listed in calls(), so a test can look at the
    // entry without disturbing what it measures.
    std::optional<std::string> current() const { return store_->peek(kService, kUser); }
    std::optional<std::string> legacy() const { return store_->peek(kLegacy, kUser); }

    struct Fault {
        Op op;
        std::string service;
        std::string text;
    };
    std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
    veyo::app::RecentLoginSlot slot_;
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
    std::vector<long> pauses_;
    std::vector<Fault> faults_;
    RememberedLoginEnv env_;
};

// A failed ASSERT returns from this helper alone; the calling test goes on with its next line.
void expect_pair(const veyo::Result<std::optional<RememberedLogin>>& got, const std::string& email,
                 const std::string& password) {
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_TRUE(got.value().has_value());
    EXPECT_EQ(got.value()->email, email);
    EXPECT_EQ(got.value()->password, password);
}

// Trimming covers the no-break and ideographic spaces as well as tab and newline. The password
// keeps its outer blanks, and its quotes and backslash come back unchanged through the JSON
// escapes.
TEST_F(RememberedLoginTest, SaveTrimsTheIdentifierKeepsThePasswordAndLoadsItBack) {
    auto saved = veyo::app::save_login_remember(
        env_, " \t\u00a0c\u00f4.h\u00f2a@tr\u01b0\u1eddng.vn\u3000\n",
        "  m\u1eadt \"kh\u1ea9u\"\\ ");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_TRUE(saved.value());
    EXPECT_TRUE(pauses_.empty());  // the first read-back matched
    EXPECT_EQ(current(),
              "{\"email\":\"c\u00f4.h\u00f2a@tr\u01b0\u1eddng.vn\",\"password\":\"  m\u1eadt "
              "\\\"kh\u1ea9u\\\"\\\\ \"}");

    // A later process (no recent copy) reads it from the store.
    veyo::app::RecentLoginSlot fresh;
    // Same store but an empty slot, so the pair can come from nowhere but the store.
    RememberedLoginEnv later = env_;
    later.recent = &fresh;
    expect_pair(veyo::app::load_login_remember(later), "c\u00f4.h\u00f2a@tr\u01b0\u1eddng.vn",
                "  m\u1eadt \"kh\u1ea9u\"\\ ");

    // env_ still holds the recent copy of the save. The empty load that follows shows that
    // clearing removed both the entry and the copy.
    ASSERT_TRUE(veyo::app::clear_login_remember(env_).ok());
    EXPECT_EQ(store_->size(), 0u);
    auto after = veyo::app::load_login_remember(env_);
    ASSERT_TRUE(after.ok());
    EXPECT_FALSE(after.value().has_value());
}

TEST_F(RememberedLoginTest, ReadBackTriesEightTimesOverAtMost980Milliseconds) {
    // Eight reads have seven pauses between them, each 35 ms longer than the last: 35 * (1 + 2 +
    // ... + 7) = 35 * 28 = 980 ms.
    const std::vector<long> all_pauses{35, 70, 105, 140, 175, 210, 245};

    // A store that takes the write but never hands it back.
    store_->set_drop_writes(true);
    auto dropped = veyo::app::save_login_remember(env_, "an@example.vn", "pw");
    // A write that was accepted but cannot be read back is a successful call with the value false;
    // an error is kept for a write that fails.
    ASSERT_TRUE(dropped.ok());
    EXPECT_FALSE(dropped.value());
    EXPECT_EQ(pauses_, all_pauses);
    EXPECT_EQ(store_->calls().size(), 9u);  // one write, eight reads
    store_->set_drop_writes(false);

    // Reads that fail only move on; the entry stays written.
    pauses_.clear();
    // The write goes through this time and each read fails. A failed read uses up one attempt just
    // as a missing entry does.
    fail(Op::get, kService, "read failed");
    auto unreadable = veyo::app::save_login_remember(env_, "an@example.vn", "pw");
    ASSERT_TRUE(unreadable.ok());
    EXPECT_FALSE(unreadable.value());
    EXPECT_EQ(pauses_, all_pauses);
    EXPECT_TRUE(current().has_value());
    heal();

    // A pair that becomes visible on the third read.
    pauses_.clear();
    int reads = 0;
    store_->set_fault([&](Op op, std::string_view, std::string_view) -> std::optional<std::string> {
        // The operation is tested first, so the write is let through and not counted. Reads one
        // and two fail, which costs the pauses 35 and 70, and the third finds the pair.
        if (op == Op::get && ++reads < 3) return "not yet";
        return std::nullopt;
    });
    auto late = veyo::app::save_login_remember(env_, "an@example.vn", "pw");
    ASSERT_TRUE(late.ok());
    EXPECT_TRUE(late.value());
    EXPECT_EQ(pauses_, (std::vector<long>{35, 70}));
    heal();

    // A secret that is not the saved pair (or not a pair at all) never matches.
    pauses_.clear();
    // The save's own write is dropped, so it cannot replace the entry planted with put, and each
    // read-back sees the wrong secret.
    store_->set_drop_writes(true);
    store_->put(kService, kUser, R"({"email":"an@example.vn","password":"other"})");
    EXPECT_FALSE(veyo::app::save_login_remember(env_, "an@example.vn", "pw").value());
    store_->put(kService, kUser, "not json");
    EXPECT_FALSE(veyo::app::save_login_remember(env_, "an@example.vn", "pw").value());
    // Two saves that each ran through all seven pauses.
    EXPECT_EQ(pauses_.size(), 14u);
}

TEST_F(RememberedLoginTest, FailedSaveReportsTheStoreTextAndChangesNothing) {
    store_->put(kService, kUser, R"({"email":"old@example.vn","password":"old"})");
    fail(Op::set, kService, "The keyring is locked");
    auto saved = veyo::app::save_login_remember(env_, "an@example.vn", "secret-pw");
    // A failed write ends the save with the store's own text, and the entry from before stays as
    // it was.
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "The keyring is locked");
    EXPECT_EQ(current(), R"({"email":"old@example.vn","password":"old"})");
    // No recent copy was made: a failing load is not hidden.
    fail(Op::get, kService, "read failed");
    EXPECT_EQ(veyo::app::load_login_remember(env_).error(), "read failed");

    // A name the store refuses fails before anything is written.
    heal();
    RememberedLoginEnv nameless = env_;
    nameless.service = "";
    auto refused = veyo::app::save_login_remember(nameless, "an@example.vn", "pw");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("service name"), std::string::npos);
    // The one entry left is the old pair planted at the start.
    EXPECT_EQ(store_->size(), 1u);
}

TEST_F(RememberedLoginTest, LoadMovesALegacyEntryToTheCurrentName) {
    // The legacy secret is in the array form. It is rewritten as an object, and the blanks before
    // the email survive, because trimming belongs to saving and not to moving.
    store_->put(kLegacy, kUser, R"(["  old@example.vn","p w"])");
    // The current name is missing, so the load goes on to the legacy one and moves it. Unlike a
    // save, the move does not read its write back: the store sees four calls in all.
    auto loaded = veyo::app::load_login_remember(env_);
    expect_pair(loaded, "  old@example.vn", "p w");
    EXPECT_EQ(current(), R"({"email":"  old@example.vn","password":"p w"})");
    EXPECT_FALSE(legacy().has_value());
    // The current entry is written before the legacy one goes.
    EXPECT_EQ(store_->calls(),
              (std::vector<std::string>{std::string("get ") + kService + "/" + kUser,
                                        std::string("get ") + kLegacy + "/" + kUser,
                                        std::string("set ") + kService + "/" + kUser,
                                        std::string("remove ") + kLegacy + "/" + kUser}));
    // The moved pair also fills the recent copy.
    fail(Op::get, kService, "read failed");
    expect_pair(veyo::app::load_login_remember(env_), "  old@example.vn", "p w");
}

TEST_F(RememberedLoginTest, LegacyEntryStaysWhenTheCurrentOneCannotBeWritten) {
    store_->put(kLegacy, kUser, R"({"email":"old@example.vn","password":"pw"})");
    // The move is an extra step that may fail: the load still returns the pair it read from the
    // legacy name.
    fail(Op::set, kService, "write failed");
    expect_pair(veyo::app::load_login_remember(env_), "old@example.vn", "pw");
    EXPECT_FALSE(current().has_value());
    EXPECT_TRUE(legacy().has_value());
    // With the write refused, the legacy entry is the one stored copy, so deleting it would lose
    // the login.
    for (const auto& call : store_->calls())
        EXPECT_EQ(call.rfind("remove", 0), std::string::npos);

    // A failed delete after a good write is ignored too; the next load finds the current.
    heal();
    // Now the write works and the delete does not, which leaves the pair under both names.
    fail(Op::remove, kLegacy, "delete failed");
    expect_pair(veyo::app::load_login_remember(env_), "old@example.vn", "pw");
    EXPECT_TRUE(current().has_value());
    EXPECT_TRUE(legacy().has_value());

    // Once moved, the legacy entry is gone for good.
    heal();
    // While the current entry exists a load does not go on to the legacy name. Removing it makes
    // the next load repeat the move, this time to its end.
    store_->remove(kService, kUser).value();
    expect_pair(veyo::app::load_login_remember(env_), "old@example.vn", "pw");
    EXPECT_TRUE(current().has_value());
    EXPECT_FALSE(legacy().has_value());
}

TEST_F(RememberedLoginTest, RecentCopyAnswersForTwoMinutesWhenTheStoreFails) {
    ASSERT_TRUE(veyo::app::save_login_remember(env_, "an@example.vn", "pw").value());
    // The first read-back matched without a pause, so the clock has not moved and this is the time
    // of the copy.
    const auto saved_at = now_;

    struct Case {
        const char* what;
        Op op;
        const char* service;
    };
    // The order of the two cases matters: the second removes the current entry and nothing puts it
    // back.
    for (const Case& c :
         {Case{"current read", Op::get, kService}, Case{"legacy read", Op::get, kLegacy}}) {
        SCOPED_TRACE(c.what);
        heal();
        // A load reaches the legacy name when the current one is missing, so the entry has to go
        // before a legacy fault can show.
        if (c.service == std::string(kLegacy)) store_->remove(kService, kUser).value();
        fail(c.op, c.service, "store failed");
        now_ = saved_at + 120s;  // exactly 120 s still counts
        expect_pair(veyo::app::load_login_remember(env_), "an@example.vn", "pw");
        // One second over the limit and the store's error comes through. The next round sets the
        // clock back to 120 s and gets the copy again, so an old copy is passed over and not
        // thrown away.
        now_ = saved_at + 121s;
        auto late = veyo::app::load_login_remember(env_);
        ASSERT_FALSE(late.ok());
        EXPECT_EQ(late.error(), "store failed");
    }

    // Neither entry present: the fresh copy, else null.
    heal();
    now_ = saved_at + 60s;
    expect_pair(veyo::app::load_login_remember(env_), "an@example.vn", "pw");
    // With no entry and no fresh copy the load succeeds with nothing in it, since an absent login
    // is not an error.
    now_ = saved_at + 121s;
    auto none = veyo::app::load_login_remember(env_);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value());

    // A secret that does not decode is a failure with the reader's text, hidden while fresh.
    store_->put(kService, kUser, R"({"email":"an@example.vn"})");
    // The clock still stands at 121 s, so no copy hides the decoding error.
    EXPECT_EQ(veyo::app::load_login_remember(env_).error(), "missing field `password`");
    // Saving makes a new copy at the present time, and the same damaged entry now stays hidden
    // behind it.
    ASSERT_TRUE(veyo::app::save_login_remember(env_, "an@example.vn", "pw").value());
    store_->put(kService, kUser, R"({"email":"an@example.vn"})");
    expect_pair(veyo::app::load_login_remember(env_), "an@example.vn", "pw");
}

TEST_F(RememberedLoginTest, ClearEmptiesTheCopyFirstAndStopsAtTheFirstFailure) {
    // Neither entry: no failure.
    ASSERT_TRUE(veyo::app::clear_login_remember(env_).ok());

    ASSERT_TRUE(veyo::app::save_login_remember(env_, "an@example.vn", "pw").value());
    store_->put(kLegacy, kUser, R"({"email":"old@example.vn","password":"pw"})");
    // Clearing goes copy, current entry, legacy entry. A fault on the middle step shows what was
    // done before it and what was left.
    fail(Op::remove, kService, "delete failed");
    auto cleared = veyo::app::clear_login_remember(env_);
    ASSERT_FALSE(cleared.ok());
    EXPECT_EQ(cleared.error(), "delete failed");
    EXPECT_TRUE(legacy().has_value());  // the second delete was not tried
    // The copy is gone although the store kept the entry.
    fail(Op::get, kService, "read failed");
    EXPECT_EQ(veyo::app::load_login_remember(env_).error(), "read failed");

    heal();
    // This time the current entry is deleted before the legacy delete fails, and the error is the
    // second one's text.
    fail(Op::remove, kLegacy, "legacy delete failed");
    EXPECT_EQ(veyo::app::clear_login_remember(env_).error(), "legacy delete failed");
    EXPECT_FALSE(current().has_value());

    heal();
    // Clearing again finishes the job: the current entry that is already gone does not stop the
    // legacy delete.
    ASSERT_TRUE(veyo::app::clear_login_remember(env_).ok());
    EXPECT_EQ(store_->size(), 0u);
}

TEST_F(RememberedLoginTest, PoisonedCopyIsEmptyAndNeverAnError) {
    // An exception thrown while the slot is held marks it poisoned, and with still passes the
    // exception on to the caller.
    EXPECT_THROW(slot_.slot.with([](auto&) -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    ASSERT_TRUE(slot_.slot.poisoned());

    auto saved = veyo::app::save_login_remember(env_, "an@example.vn", "pw");
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved.value());
    expect_pair(veyo::app::load_login_remember(env_), "an@example.vn", "pw");
    // The save and the load above worked from the store alone; the poisoned slot took no copy.
    EXPECT_FALSE(veyo::app::recent_login(slot_).has_value());

    // A store failure is no longer hidden by a copy.
    fail(Op::get, kService, "read failed");
    EXPECT_EQ(veyo::app::load_login_remember(env_).error(), "read failed");
    heal();
    EXPECT_TRUE(veyo::app::clear_login_remember(env_).ok());
}

TEST(RememberedLoginReader, AcceptsBothFormsAndNamesTheRecordInItsErrors) {
    struct Good {
        const char* text;
        const char* email;
        const char* password;
    };
    // Key order and unknown keys do not matter, and a two-element array is accepted too. Blanks in
    // the email and an empty password are kept as they are.
    for (const Good& g : {
             Good{R"({"email":"a","password":"b"})", "a", "b"},
             Good{R"( {"password":"b","extra":[1,{"x":null}],"email":"a"} )", "a", "b"},
             Good{R"(["a","b"])", "a", "b"},
             Good{R"({"email":" a ","password":""})", " a ", ""},
         }) {
        auto login = veyo::app::read_remembered_login(g.text);
        ASSERT_TRUE(login.ok()) << g.text << ": " << login.error();
        EXPECT_EQ(login->email, g.email);
        EXPECT_EQ(login->password, g.password);
    }

    struct Bad {
        const char* text;
        const char* error;
    };
    // Errors name the kind of value found and not the value. In the unfinished text the second
    // line has 19 characters and the error points at column 19; in the one with trailing text the
    // x is character 36 of its line.
    for (const Bad& b : {
             Bad{"null", "invalid type: null, expected struct RememberedLogin"},
             Bad{"42", "invalid type: integer, expected struct RememberedLogin"},
             Bad{R"("hunter2")", "invalid type: string, expected struct RememberedLogin"},
             Bad{R"({"password":"hunter2"})", "missing field `email`"},
             Bad{R"({"email":"a"})", "missing field `password`"},
             Bad{R"({"email":"a","password":12345})", "invalid type: integer, expected a string"},
             Bad{R"({"email":null,"password":"b"})", "invalid type: null, expected a string"},
             Bad{R"(["a"])", "invalid length 1, expected struct RememberedLogin with 2 elements"},
             Bad{"[]", "invalid length 0, expected struct RememberedLogin with 2 elements"},
             Bad{R"(["a","b","c"])", "invalid length 3, expected fewer elements in array"},
             Bad{R"(["a",true])", "invalid type: boolean, expected a string"},
             Bad{"{\"email\":\"a\",\n\"password\":\"hunter2",
                 "invalid JSON at line 2 column 19, "
                 "expected struct RememberedLogin"},
             Bad{R"({"email":"a","password":"hunter2"} x)",
                 "invalid JSON at line 1 column 36, expected struct RememberedLogin"},
         }) {
        auto login = veyo::app::read_remembered_login(b.text);
        ASSERT_FALSE(login.ok()) << b.text;
        EXPECT_EQ(login.error(), b.error) << b.text;
        // hunter2 is the password in several of the inputs, so this checks that no error text
        // repeats it.
        EXPECT_EQ(login.error().find("hunter2"), std::string::npos);
    }

    // Nesting this deep could use up the stack of a reader that recurses freely, so it must end in
    // an error at a fixed limit.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(veyo::app::read_remembered_login(deep).error(),
              "recursion limit exceeded, expected struct RememberedLogin");
    // Brackets inside texts do not count as nesting.
    const std::string bracketed = R"({"email":"[[[[","password":")" + std::string(200, '{') + "\"}";
    EXPECT_TRUE(veyo::app::read_remembered_login(bracketed).ok());
}

// What the page receives: a resolved JSON value, or a rejection with the bare text.
struct Answer {
    // Stays false on a rejection, and would too if no answer came, so invoke checks for an answer
    // separately.
    bool resolved = false;
    veyo::app::Reply value;
};

Answer invoke(const veyo::app::CommandContext& context, std::string_view command,
              nlohmann::json args = nlohmann::json::object()) {
    Answer answer;
    // The callbacks write to a local by reference, so the command has to answer before invoke
    // returns; answered() below checks that it did.
    veyo::app::Responder responder(
        [&](veyo::app::Reply v) {
            answer.resolved = true;
            answer.value = std::move(v);
        },
        [&](veyo::app::Reply v) { answer.value = std::move(v); });
    EXPECT_TRUE(veyo::app::dispatch_invoke(command, std::move(args), context, responder));
    EXPECT_TRUE(responder.answered());
    return answer;
}

TEST_F(RememberedLoginTest, CommandsReplyJsonOrTheBareText) {
    auto hooks = std::make_shared<veyo::app::CommandHooks>();
    // The commands work on the fixture's store, so the faults set further down reach them.
    veyo::app::install_remembered_login_commands(*hooks, env_);
    veyo::app::CommandContext context;
    context.hooks = hooks;

    auto saved =
        invoke(context, "save_login_remember", {{"email", "  an@example.vn "}, {"password", "pw"}});
    EXPECT_TRUE(saved.resolved);
    EXPECT_EQ(saved.value.dump(), "true");
    auto loaded = invoke(context, "load_login_remember");
    EXPECT_TRUE(loaded.resolved);
    EXPECT_EQ(loaded.value.dump(), R"({"email":"an@example.vn","password":"pw"})");
    auto cleared = invoke(context, "clear_login_remember");
    EXPECT_TRUE(cleared.resolved);
    EXPECT_EQ(cleared.value.dump(), "null");
    EXPECT_EQ(invoke(context, "load_login_remember").value.dump(), "null");

    // A write that cannot be read back still resolves, with false. The page gets a rejection when
    // the store refuses the write itself.
    store_->set_drop_writes(true);
    EXPECT_EQ(
        invoke(context, "save_login_remember", {{"email", "a"}, {"password", "pw"}}).value.dump(),
        "false");
    // The fault comes before the dropped write: the call is rejected, with the plain text and no
    // code around it.
    fail(Op::set, kService, "The keyring is locked");
    auto refused = invoke(context, "save_login_remember", {{"email", "a"}, {"password", "pw"}});
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.value, "The keyring is locked");
    fail(Op::remove, kService, "delete failed");
    auto not_cleared = invoke(context, "clear_login_remember");
    EXPECT_FALSE(not_cleared.resolved);
    EXPECT_EQ(not_cleared.value, "delete failed");
}

}  // namespace
