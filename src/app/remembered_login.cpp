#include "app/remembered_login.h"

#include <thread>

#include "common/utf8.h"

namespace veyo::app {

RememberedLoginStore::RememberedLoginStore(std::shared_ptr<platform::CredentialStore> s,
                                           std::string svc)
    : store(std::move(s)), service(std::move(svc)) {
    sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

Result<std::string> encode_remembered_login(const RememberedLogin& login) {
    try {
        Reply out;
        out["email"] = login.email;
        out["password"] = login.password;
        return out.dump();
    } catch (const std::exception& e) {
        return Err(e.what());
    }
}

Result<RememberedLogin> decode_remembered_login(std::string_view json_text) {
    auto doc = nlohmann::json::parse(json_text, nullptr, false);
    if (doc.is_discarded()) return Err("expected value: not a JSON document");
    if (doc.is_object()) {
        for (const char* key : {"email", "password"}) {
            if (!doc.contains(key)) return Err(std::string("missing field `") + key + "`");
            if (!doc[key].is_string()) {
                return Err(std::string("invalid type: expected a string for `") + key + "`");
            }
        }
        return RememberedLogin{doc["email"].get<std::string>(), doc["password"].get<std::string>()};
    }
    if (doc.is_array()) {
        if (doc.size() < 2) {
            return Err("invalid length " + std::to_string(doc.size()) +
                       ", expected struct RememberedLogin with 2 elements");
        }
        if (doc.size() > 2 || !doc[0].is_string() || !doc[1].is_string()) {
            return Err("invalid value: expected struct RememberedLogin with 2 elements");
        }
        return RememberedLogin{doc[0].get<std::string>(), doc[1].get<std::string>()};
    }
    return Err("invalid type: expected struct RememberedLogin");
}

void remember_recent_login(RememberedLoginStore& s, const RememberedLogin& login) {
    auto now = s.now();
    s.recent.with_unless_poisoned([&](RememberedLoginStore::Recent& r) {
        r.login = login;
        r.at = now;
    });
}

std::optional<RememberedLogin> recent_login(RememberedLoginStore& s) {
    auto now = s.now();
    std::optional<RememberedLogin> out;
    s.recent.with_unless_poisoned([&](RememberedLoginStore::Recent& r) {
        if (r.login && now - r.at <= kRecentLoginLifetime) out = r.login;
    });
    return out;
}

namespace {

Reply login_reply(const RememberedLogin& login) {
    Reply out;
    out["email"] = login.email;
    out["password"] = login.password;
    return out;
}

// The recent copy when there is one, else the failure.
CommandResult recent_or(RememberedLoginStore& s, std::string error) {
    if (auto copy = recent_login(s)) return login_reply(*copy);
    return Err(std::move(error));
}

}  // namespace

CommandResult save_login_remember(RememberedLoginStore& s, std::string_view email,
                                  std::string_view password) {
    RememberedLogin login{std::string(trim_unicode_whitespace(email)), std::string(password)};
    auto json = encode_remembered_login(login);
    if (!json) return std::move(json).take_error();
    auto written = s.store->write(s.service, kLoginUser, *json);
    if (!written) return std::move(written).take_error();
    remember_recent_login(s, login);
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (attempt > 0) s.sleep(std::chrono::milliseconds(35 * attempt));
        auto read = s.store->read(s.service, kLoginUser);
        if (!read || !read->has_value()) continue;
        auto back = decode_remembered_login(**read);
        if (back && back->email == login.email && back->password == login.password) {
            return Reply(true);
        }
    }
    return Reply(false);
}

CommandResult load_login_remember(RememberedLoginStore& s) {
    auto current = s.store->read(s.service, kLoginUser);
    if (!current) return recent_or(s, current.error());
    if (current->has_value()) {
        auto login = decode_remembered_login(**current);
        if (!login) return recent_or(s, login.error());
        remember_recent_login(s, *login);
        return login_reply(*login);
    }
    auto legacy = s.store->read(kLegacyLoginService, kLoginUser);
    if (!legacy) return recent_or(s, legacy.error());
    if (!legacy->has_value()) {
        if (auto copy = recent_login(s)) return login_reply(*copy);
        return Reply(nullptr);
    }
    auto login = decode_remembered_login(**legacy);
    if (!login) return recent_or(s, login.error());
    auto json = encode_remembered_login(*login);
    if (!json) return recent_or(s, json.error());
    // The legacy entry goes only once the current one holds the pair, so a failed write
    // never loses the remembered login.
    if (s.store->write(s.service, kLoginUser, *json)) {
        (void)s.store->remove(kLegacyLoginService, kLoginUser);
    }
    remember_recent_login(s, *login);
    return login_reply(*login);
}

CommandResult clear_login_remember(RememberedLoginStore& s) {
    s.recent.with_unless_poisoned([](RememberedLoginStore::Recent& r) { r.login.reset(); });
    auto current = s.store->remove(s.service, kLoginUser);
    if (!current) return std::move(current).take_error();
    auto legacy = s.store->remove(kLegacyLoginService, kLoginUser);
    if (!legacy) return std::move(legacy).take_error();
    return Reply(nullptr);
}

}  // namespace veyo::app
