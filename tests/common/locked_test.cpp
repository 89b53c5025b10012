/*
 * Checks how a guarded value is reached through callbacks and when it becomes unreachable: an
 * exception leaving a callback locks out later ones, while a returned error does not.
 */
#include "common/locked.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace veyo {
namespace {

TEST(Locked, HolderThatThrowsPoisonsAndErrorResultDoesNot) {
    Locked<std::vector<int>> db("DB");

    auto failed = db.with([](std::vector<int>& v) -> Result<int> {
        v.push_back(1);
        return Err("ordinary failure");
    });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "ordinary failure");
    EXPECT_FALSE(db.poisoned());

    EXPECT_THROW(db.with([](std::vector<int>&) -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_TRUE(db.poisoned());

    // Even a callback that cannot fail now gives an error, its text built on the name passed at
    // construction.
    auto after = db.with([](std::vector<int>& v) { return v.size(); });
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), "DB lock poisoned");

    bool ran = false;
    db.with_unless_poisoned([&](std::vector<int>&) { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(Locked, ReturnsValuesAndFlattensResults) {
    Locked<int> n("Counter", 41);
    auto plain = n.with([](int& v) { return ++v; });
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*plain, 42);
    // n already holds 42 from the increment, so this gives 84, and the type is Result<int>, not a
    // Result inside a Result.
    auto nested = n.with([](int& v) -> Result<int> { return v * 2; });
    static_assert(std::is_same_v<decltype(nested), Result<int>>);
    EXPECT_EQ(*nested, 84);
    auto none = n.with([](int& v) { v = 0; });
    EXPECT_TRUE(none.ok());
}

}  // namespace
}  // namespace veyo
