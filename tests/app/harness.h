#pragma once

// Drives the back end the way the page does: every call goes through dispatch_invoke and
// waits for its responder, whether the command runs inside the dispatcher or as a task.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "../support/temp_dir.h"
#include "app/dispatcher.h"
#include "common/runtime.h"
#include "lesson/lesson_state.h"
#include "platform/data_protection.h"

namespace veyo::testing {

struct CallOutcome {
    bool handled = false;
    bool answered = false;
    bool resolved = false;
    app::Reply value;

    // The refusal text (rejections carry a JSON string).
    std::string text() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

// Runs dispatch(responder) and waits for the answer of a handled call.
template <class Dispatch>
CallOutcome call_with(std::string_view command, Dispatch&& dispatch) {
    auto promise = std::make_shared<std::promise<std::pair<bool, app::Reply>>>();
    auto future = promise->get_future();
    app::Responder responder(
        [promise](app::Reply v) {
            promise->set_value({true, std::move(v)});
        },
        [promise](app::Reply v) {
            promise->set_value({false, std::move(v)});
        });
    CallOutcome out;
    out.handled = dispatch(responder);
    if (!out.handled) {
        out.answered = responder.answered();
        return out;
    }
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << command << " was never answered";
        return out;
    }
    auto [ok, value] = future.get();
    out.answered = true;
    out.resolved = ok;
    out.value = std::move(value);
    return out;
}

inline CallOutcome call(const app::CommandContext& context, std::string_view command,
                        app::InvokeArgs args) {
    return call_with(command, [&](app::Responder responder) {
        return app::dispatch_invoke(command, std::move(args), context, responder);
    });
}

// A call whose arguments arrive as JSON text, as from the bridge.
inline CallOutcome call_json(const app::CommandContext& context, std::string_view command,
                             std::string_view args_json) {
    return call_with(command, [&](app::Responder responder) {
        return app::dispatch_invoke_json(command, args_json, context, responder);
    });
}

// Waits until `count` downloads of the lesson wait for their turn.
inline void wait_until_queued(lesson::LessonState& state, const std::string& id,
                              std::size_t count) {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(state.lesson_slots.mutex);
            auto it = state.lesson_slots.waiting.find(id);
            if (it != state.lesson_slots.waiting.end() && it->second.size() >= count) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline std::string command_error(std::string_view message) {
    return app::encode_command_error("internal_error", message);
}

// A fresh data folder and Documents folder, the state built over them, a runtime and an
// empty set of hooks.
struct AppFixture : ::testing::Test {
    TempDir dir;
    std::filesystem::path app_dir = dir.path() / "data" / "vn.test.app";
    std::filesystem::path documents = dir.path() / "Documents";
    std::shared_ptr<const platform::DataProtector> protector = platform::make_memory_protector();
    std::shared_ptr<app::CommandHooks> hooks = std::make_shared<app::CommandHooks>();
    app::CommandContext context;

    void SetUp() override {
        context.runtime = std::make_shared<Runtime>(2, 2);
        context.hooks = hooks;
        start();
    }

    // Builds the state as a program start does (again, for a restart).
    void start() {
        auto state = lesson::init_lesson_state({app_dir, documents}, protector);
        ASSERT_TRUE(state) << state.error();
        context.state = *state;
    }

    lesson::LessonState& state() { return *context.state; }
    std::filesystem::path lessons_dir() const { return documents / "VEYO Lesson" / "lessons"; }

    CallOutcome invoke(std::string_view command, nlohmann::json args = nlohmann::json::object()) {
        return call(context, command, std::move(args));
    }
};

}  // namespace veyo::testing
