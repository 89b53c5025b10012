/*
 * Routes a named page call to its command and turns decoding failures and thrown standard
 * exceptions into refusal texts. dispatch_invoke takes one of three ways: a runtime task for a
 * body with spawn, the KeyOrder queue for a sealed one, or a direct run on the calling thread.
 * Both run_async and run_sync decode the arguments before they enter the body. The table should be
 * filled before it is shared, because find hands out pointers into its vector.
 */
#include "app/command_table.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "common/runtime.h"
#include "lesson/lesson_state.h"

namespace veyo::app {
namespace {

// A body that throws never takes the dispatcher down; the page gets an internal error.
std::string thrown_text(std::string_view command, const char* what) {
    return internal_error("Command " + std::string(command) + " failed: " + what);
}

std::string not_managed(std::string_view argument, std::string_view command,
                        std::string_view what) {
    return "state not managed for argument `" + std::string(argument) + "` of command `" +
           std::string(command) + "`: " + std::string(what) + " is not registered";
}

// Decodes in table order: the managed states, then the page arguments. The first failure
// is the call's refusal text.
Result<Args> decode_call(const Command& command, const InvokeArgs& invoke_args,
                         const CommandContext& context) {
    if (command.takes_state && !context.state)
        return Err(not_managed("state", command.name, "the lesson state"));
    if (command.takes_login && !context.login)
        return Err(not_managed("login", command.name, "the remembered-login store"));
    return decode_page_args(command.name, command.args, invoke_args);
}

// The body gets a copy of the responder, so the catch block can still answer. It covers only what
// the body does before returning; work handed to another thread has to catch its own exceptions.
void run_async(const Command& command, const InvokeArgs& invoke_args, const CommandContext& context,
               Responder& responder) {
    try {
        auto args = decode_call(command, invoke_args, context);
        if (!args) {
            responder.reject_text(args.error());
            return;
        }
        command.spawn(context, std::move(*args), responder);
    } catch (const std::exception& e) {
        responder.reject_text(thrown_text(command.name, e.what()));
    }
}

void run_sync(const Command& command, const InvokeArgs& invoke_args, const CommandContext& context,
              const Responder& responder) {
    try {
        auto decoded = decode_call(command, invoke_args, context);
        if (!decoded) {
            responder.reject_text(decoded.error());
            return;
        }
        auto result = command.run(context, *decoded);
        if (result) {
            responder.resolve(std::move(*result));
        } else {
            responder.reject_text(result.error());
        }
    } catch (const std::exception& e) {
        responder.reject_text(thrown_text(command.name, e.what()));
    }
}

}  // namespace

void CommandTable::add(Command command) {
    if (find(command.name) != nullptr)
        throw std::logic_error("command registered twice: " + std::string(command.name));
    // The two comparisons are equal when both bodies are set or neither is, so either mistake is
    // refused at registration rather than at the first call.
    if ((command.run == nullptr) == (command.spawn == nullptr))
        throw std::logic_error("command needs exactly one body: " + std::string(command.name));
    commands_.push_back(std::move(command));
}

// The pointer holds until the next add, which may move the vector's elements.
const Command* CommandTable::find(std::string_view name) const {
    for (const auto& command : commands_) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

// A known key is not enough to run at once. If A was queued while the key was unknown and B
// arrives with it known while A is still being drained, B queues behind A. The direct path runs
// under a non-recursive mutex, so a call must not re-enter run on the same KeyOrder.
void KeyOrder::run(bool key_known, Runtime& runtime, std::function<void()> call) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (key_known && !draining_) {
        // Held while it runs, so a call from another thread cannot overtake it.
        call();
        return;
    }
    waiting_.push_back(std::move(call));
    if (draining_) return;
    draining_ = true;
    // The captured pointer keeps the queue alive until the drain ends. shared_from_this needs an
    // object owned by a shared_ptr, as CommandContext creates it.
    runtime.spawn_store([self = shared_from_this()] { self->drain(); });
}

void KeyOrder::drain() {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The empty test and the clearing of the flag share one lock. Otherwise a call queued
            // between them would see a drain under way, start none, and be left waiting.
            if (waiting_.empty()) {
                draining_ = false;
                return;
            }
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Runs without the lock, so run can append further calls meanwhile without blocking its
        // thread.
        next();
    }
}

bool dispatch_invoke(std::string_view name, InvokeArgs args, const CommandContext& context,
                     Responder responder) {
    const Command* command = context.commands ? context.commands->find(name) : nullptr;
    if (command == nullptr) return false;

    if (command->spawn != nullptr) {
        if (!context.runtime) {
            responder.reject_text(internal_error("The asynchronous runtime is not running"));
            return true;
        }
        // The table outlives the task: the context holds it.
        context.runtime->spawn([command, args = std::move(args), context, responder]() mutable {
            run_async(*command, args, context, responder);
        });
        return true;
    }

    if (command->sealed && context.key_order && context.runtime) {
        // Without a state there is no key to wait for: the call goes straight on, and decode_call
        // refuses it if the command takes the state.
        const bool key_known = !context.state || context.state->db->protector->key_known();
        context.key_order->run(key_known, *context.runtime,
                               [command, args = std::move(args), context, responder] {
                                   run_sync(*command, args, context, responder);
                               });
        return true;
    }
    run_sync(*command, args, context, responder);
    return true;
}

bool dispatch_invoke_json(std::string_view command, std::string_view args_json,
                          const CommandContext& context, Responder responder) {
    // The name is checked before the text is parsed, so an unknown command with malformed JSON
    // still returns false and leaves the responder untouched.
    if (!context.commands || context.commands->find(command) == nullptr) return false;
    nlohmann::json args;
    try {
        args = nlohmann::json::parse(args_json);
    } catch (const nlohmann::json::exception& e) {
        responder.reject_text(e.what());
        return true;
    }
    return dispatch_invoke(command, InvokeArgs(std::move(args)), context, std::move(responder));
}

}  // namespace veyo::app
