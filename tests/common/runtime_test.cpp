#include "common/runtime.h"

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace veyo {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, StopJoinsTheOwnThreadsAndRunsWhatIsQueuedForFilesAndTheStore) {
    auto runtime = std::make_shared<Runtime>(1, 1, 1);
    std::atomic<bool> transfer_ended{false}, file_task_ran{false}, store_task_ran{false};
    std::promise<void> transfer_started;
    ASSERT_TRUE(runtime->spawn_thread([&] {
        transfer_started.set_value();
        // A transfer noticing its cancel flag a little later.
        std::this_thread::sleep_for(50ms);
        transfer_ended = true;
    }));
    transfer_started.get_future().wait();
    // Queued behind a task that is still running.
    runtime->spawn_blocking([] { std::this_thread::sleep_for(20ms); });
    runtime->spawn_blocking([&] { file_task_ran = true; });
    runtime->spawn_store([&] { store_task_ran = true; });

    // A connection waiting for its peer would keep the workers busy for good.
    asio::steady_timer idle_peer(runtime->io(), 24h);
    idle_peer.async_wait([](std::error_code) {});

    runtime->stop();
    EXPECT_TRUE(transfer_ended.load()) << "stop() returned before the thread ended";
    EXPECT_TRUE(file_task_ran.load());
    EXPECT_TRUE(store_task_ran.load());
    EXPECT_FALSE(runtime->spawn_thread([] { ADD_FAILURE() << "started after stop()"; }));
}

TEST(Runtime, ThreadsThatEndedAreJoinedAndTheLastReferenceMayGoOnOne) {
    auto runtime = std::make_shared<Runtime>(1, 1, 1);
    // Many short threads one after another: each spawn joins those that have ended.
    for (int i = 0; i < 50; ++i) {
        std::promise<void> ended;
        ASSERT_TRUE(runtime->spawn_thread([&] { ended.set_value(); }));
        ended.get_future().wait();
    }
    // The thread holding the last reference cannot join itself; it must not hang or throw.
    std::promise<void> dropped;
    auto done = dropped.get_future();
    std::weak_ptr<Runtime> weak = runtime;
    ASSERT_TRUE(runtime->spawn_thread([keep = runtime, &dropped]() mutable {
        keep.reset();
        dropped.set_value();
    }));
    runtime.reset();
    EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace veyo
