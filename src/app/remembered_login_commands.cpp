#include "app/remembered_login_commands.h"

namespace veyo::app {

void install_remembered_login_commands(CommandHooks& hooks, RememberedLoginEnv env) {
    auto shared = std::make_shared<const RememberedLoginEnv>(std::move(env));
    hooks.save_login_remember = [shared](const std::string& email,
                                         const std::string& password) -> CommandResult {
        auto saved = save_login_remember(*shared, email, password);
        if (!saved.ok()) return std::move(saved).take_error();
        return Reply(saved.value());
    };
    hooks.load_login_remember = [shared]() -> CommandResult {
        auto loaded = load_login_remember(*shared);
        if (!loaded.ok()) return std::move(loaded).take_error();
        if (!loaded.value()) return Reply(nullptr);
        Reply pair = Reply::object();
        pair["email"] = loaded.value()->email;
        pair["password"] = loaded.value()->password;
        return pair;
    };
    hooks.clear_login_remember = [shared]() -> CommandResult {
        auto cleared = clear_login_remember(*shared);
        if (!cleared.ok()) return std::move(cleared).take_error();
        return Reply(nullptr);
    };
}

}  // namespace veyo::app
