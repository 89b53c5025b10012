/*
 * Tests two in-memory stores that keep their entries behind a lock: one issues and resolves stream
 * tokens, the other records registered assets. The token fixture replaces the store's clock with a
 * value that tests move by hand, so expiry is checked to the nanosecond without waiting. For both
 * stores, an exception thrown while the entries are held must make later operations fail with a
 * fixed text.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "lesson/asset_registry.h"
#include "lesson/stream_tokens.h"

namespace veyo::lesson {
namespace {

using namespace std::chrono_literals;

// The clock function captures this, so it reads whatever t holds at the moment of each call;
// moving t is enough to age the tokens.
struct FakeClockStore : ::testing::Test {
    MonotonicClock::time_point t{std::chrono::hours(1000)};
    StreamTokenStore store;
    FakeClockStore() {
        store.now = [this] { return t; };
    }
    // Counts what the map holds, including expired entries not yet removed, which is how the tests
    // observe purging.
    size_t live_entries() {
        return store.entries.with([](auto& m) { return m.size(); }).value();
    }
};

TEST_F(FakeClockStore, TokenIsValidUntilJustBeforeExpiryAndDeadAtIt) {
    auto token = issue_asset_stream_token(store, "L1", "i1_media_0", kStreamTokenLifetime);
    ASSERT_TRUE(token.ok());

    // The last valid instant. Validity is half-open: a token works while now is before issue time
    // plus lifetime.
    t += kStreamTokenLifetime - 1ns;
    for (int i = 0; i < 2; ++i) {  // reusable: two range requests of one media element
        auto entry = resolve_stream_token(store, *token);
        ASSERT_TRUE(entry.ok()) << entry.error();
        EXPECT_EQ(entry->lesson_id, "L1");
        EXPECT_TRUE(entry->target.is_asset());
        EXPECT_EQ(entry->target.id, "i1_media_0");
    }

    t += 1ns;  // exactly the expiry instant
    auto dead = resolve_stream_token(store, *token);
    ASSERT_FALSE(dead.ok());
    EXPECT_EQ(dead.error(), "Invalid or expired stream token");
    // The failed resolve also dropped the entry, so dead tokens do not wait for the next issue.
    EXPECT_EQ(live_entries(), 0u);
}

// On a timeline from 0 s, the old token expires at 10 s and the young one at 15 s. The third issue
// happens at 10 s, removes the old one and adds its own, so the count stays at 2 instead of
// reaching 3.
TEST_F(FakeClockStore, ExpiredTokensArePurgedOnIssue) {
    auto old_token = issue_stream_token(store, "L1", StreamTarget::bundle("item"), 10s);
    t += 5s;
    auto young = issue_stream_token(store, "L1", StreamTarget::bundle("item"), 10s);
    EXPECT_EQ(live_entries(), 2u);
    t += 5s;  // old_token's expiry instant
    auto fresh = issue_stream_token(store, "L2", StreamTarget::asset("a"), 10s);
    ASSERT_TRUE(old_token.ok() && young.ok() && fresh.ok());
    // Counted before any resolve, because resolving the old token could remove it and hide a
    // missing purge on issue.
    EXPECT_EQ(live_entries(), 2u);
    EXPECT_FALSE(resolve_stream_token(store, *old_token).ok());
    auto b = resolve_stream_token(store, *young);
    ASSERT_TRUE(b.ok());
    EXPECT_TRUE(b->target.is_bundle());
    EXPECT_EQ(b->target.id, "item");
}

TEST_F(FakeClockStore, OnlyTheExactIssuedTextResolves) {
    auto token = issue_asset_stream_token(store, "L", "a", kStreamTokenLifetime);
    ASSERT_TRUE(token.ok());
    std::string upper = *token, changed = *token;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Swapping one digit keeps the length and alphabet right, so only the lookup itself can refuse
    // this text.
    changed[10] = changed[10] == '0' ? '1' : '0';
    if (upper == *token) upper[0] = 'A';  // all digits: still make it differ
    for (const std::string& bad :
         {std::string(), std::string("nope"), upper, changed, *token + " ", token->substr(1)}) {
        auto r = resolve_stream_token(store, bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error(), "Invalid or expired stream token");
    }
}

TEST(StreamTokens, AreSixtyFourLowerHexDigitsAndDistinct) {
    StreamTokenStore store;
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto token = issue_asset_stream_token(store, "L", "a", kStreamTokenLifetime);
        ASSERT_TRUE(token.ok());
        ASSERT_EQ(token->size(), 64u);
        EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
        seen.insert(*token);
    }
    EXPECT_EQ(seen.size(), 200u);
    // Each byte gives two digits with leading zeros kept: 0x00 becomes "00" and 0x0f becomes "0f".
    // Without the padding, token length would vary.
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(encode_token_hex(bytes), "000fa5ff");
}

// The token is issued before the failure and has not expired, yet it must stop resolving, and with
// the lock error rather than the one for unknown tokens.
TEST(StreamTokens, PoisonedStoreFailsEveryIssueAndResolve) {
    StreamTokenStore store;
    auto token = issue_asset_stream_token(store, "L", "a", kStreamTokenLifetime);
    ASSERT_TRUE(token.ok());
    EXPECT_THROW(
        (void)store.entries.with([](auto&) -> int { throw std::runtime_error("holder failed"); }),
        std::runtime_error);
    auto issued = issue_asset_stream_token(store, "L", "a", kStreamTokenLifetime);
    auto resolved = resolve_stream_token(store, *token);
    ASSERT_FALSE(issued.ok());
    ASSERT_FALSE(resolved.ok());
    EXPECT_EQ(issued.error(), "Stream token store lock poisoned");
    EXPECT_EQ(resolved.error(), "Stream token store lock poisoned");
}

// Braced initialisers run left to right, so the path is built from id before id is moved from.
// Reordering them could leave the path without its name.
RegisteredAsset asset(std::string lesson, std::string id, std::string type = "video/mp4") {
    return {"/x/" + id + ".bin", std::move(lesson), std::move(id), std::move(type), 10};
}

// Entries are keyed by lesson and asset id together. Four registrations leave three entries,
// because the second "a"/"m_0" replaces the first.
TEST(AssetRegistry, ReplaceFindUnregisterAndClear) {
    AssetRegistry reg;
    ASSERT_TRUE(register_asset(reg, asset("a", "m_0", "video/mp4")).ok());
    ASSERT_TRUE(register_asset(reg, asset("a", "m_0", "video/webm")).ok());
    ASSERT_TRUE(register_asset(reg, asset("a", "m_1")).ok());
    // "ab" starts with "a" and shares an asset id with it, so removing lesson "a" by prefix or by
    // asset id would wrongly take this entry too.
    ASSERT_TRUE(register_asset(reg, asset("ab", "m_0")).ok());

    auto found = find_registered_asset(reg, "a", "m_0");
    ASSERT_TRUE(found.ok() && found->has_value());
    EXPECT_EQ((*found)->content_type, "video/webm");
    EXPECT_EQ(reg.entries.with([](auto& m) { return m.size(); }).value(), 3u);

    ASSERT_TRUE(unregister_lesson_assets(reg, "a").ok());
    // An absent asset is a successful result holding an empty optional; errors are kept for lock
    // failure.
    EXPECT_FALSE(find_registered_asset(reg, "a", "m_0")->has_value());
    EXPECT_FALSE(find_registered_asset(reg, "a", "m_1")->has_value());
    EXPECT_TRUE(find_registered_asset(reg, "ab", "m_0")->has_value());

    ASSERT_TRUE(clear_asset_registry(reg).ok());
    EXPECT_FALSE(find_registered_asset(reg, "ab", "m_0")->has_value());
}

TEST(AssetRegistry, PoisonedRegistryFailsEveryOperation) {
    AssetRegistry reg;
    EXPECT_THROW((void)reg.entries.with([](auto&) -> int { throw std::runtime_error("x"); }),
                 std::runtime_error);
    const std::string text = "Asset registry lock poisoned";
    EXPECT_EQ(register_asset(reg, asset("a", "m")).error(), text);
    EXPECT_EQ(find_registered_asset(reg, "a", "m").error(), text);
    EXPECT_EQ(unregister_lesson_assets(reg, "a").error(), text);
    EXPECT_EQ(clear_asset_registry(reg).error(), text);
}

}  // namespace
}  // namespace veyo::lesson
