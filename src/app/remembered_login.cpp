/*
 * Keeps one email and password pair in two places: an entry in the credential store and a
 * timestamped copy in memory. A save encodes the pair as JSON, writes it, fills the memory copy
 * and then polls the store until the pair reads back. A load asks the current service name first,
 * then the legacy one, and turns to the memory copy when the store fails or holds nothing. Stored
 * text passes a depth check, the JSON parser and a field check before it counts as a pair.
 */
#include "app/remembered_login.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "common/json_text.h"
#include "common/utf8.h"

namespace veyo::app {
namespace {

constexpr const char* kRecord = "struct RememberedLogin";
constexpr int kReadBackAttempts = 8;
constexpr std::chrono::milliseconds kReadBackStep{35};
// Deeper documents are refused before parsing; a pair needs depth 1.
constexpr int kMaxDepth = 64;

// What a value is, never what it holds: the document may carry a password.
std::string kind_of(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer";
        case nlohmann::json::value_t::number_float:
            return "floating point";
        case nlohmann::json::value_t::string:
            return "string";
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string position_of(std::string_view text, std::size_t byte) {
    // byte counts from 1 and points at the last byte read.
    std::size_t line = 1;
    std::size_t column = 0;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + " column " + std::to_string(column);
}

// Scans the raw text in one pass without recursion. Depth is tested as soon as it rises, so 64
// open brackets pass and the 65th returns true. Balance is not checked here: a stray closer just
// lowers the count, and the parser rejects such text later.
bool nested_too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        // Brackets inside a string are text and must not count. An escape covers exactly one
        // following character, so an escaped quote stays inside the string, while a quote after an
        // escaped backslash ends it.
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Result<std::string> text_field(const nlohmann::json& value) {
    if (!value.is_string()) {
        return Err("invalid type: " + kind_of(value) + ", expected a string");
    }
    return value.get<std::string>();
}

void pause(const RememberedLoginEnv& env, std::chrono::milliseconds how_long) {
    if (env.sleep) {
        env.sleep(how_long);
    } else {
        std::this_thread::sleep_for(how_long);
    }
}

// F(text) of the load: the recent copy hides a store failure.
Result<std::optional<RememberedLogin>> recent_or_fail(const RememberedLoginEnv& env,
                                                      std::string error) {
    if (auto recent = recent_login(*env.recent)) {
        return std::optional<RememberedLogin>{std::move(*recent)};
    }
    return Err(std::move(error));
}

}  // namespace

std::string login_service_name(std::string_view app_identifier) {
    return std::string(app_identifier) + "/login";
}

Result<std::string> write_remembered_login(const RememberedLogin& login) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["email"] = login.email;
    value["password"] = login.password;
    return dump_json_compact(value);
}

Result<RememberedLogin> read_remembered_login(std::string_view json_text) {
    if (nested_too_deep(json_text)) {
        return Err("recursion limit exceeded, expected " + std::string(kRecord));
    }
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(json_text.begin(), json_text.end());
    } catch (const nlohmann::json::parse_error& e) {
        // The library's own message quotes the text it read; ours only says where.
        return Err("invalid JSON at " + position_of(json_text, e.byte) + ", expected " + kRecord);
    }

    RememberedLogin login;
    if (value.is_object()) {
        // Both keys are looked up before either value is examined, so {"email":1} reports the
        // missing password and not the wrong type.
        const auto email = value.find("email");
        if (email == value.end()) return Err("missing field `email`");
        const auto password = value.find("password");
        if (password == value.end()) return Err("missing field `password`");
        auto email_text = text_field(*email);
        if (!email_text.ok()) return std::move(email_text).take_error();
        auto password_text = text_field(*password);
        if (!password_text.ok()) return std::move(password_text).take_error();
        login.email = std::move(email_text).value();
        login.password = std::move(password_text).value();
        return login;
    }
    if (value.is_array()) {
        // The array form is positional, email then password. The two size tests also make the
        // index accesses below valid; ["a"] gives invalid length 1.
        if (value.size() < 2) {
            return Err("invalid length " + std::to_string(value.size()) + ", expected " + kRecord +
                       " with 2 elements");
        }
        if (value.size() > 2) {
            return Err("invalid length " + std::to_string(value.size()) +
                       ", expected fewer elements in array");
        }
        auto email_text = text_field(value[0]);
        if (!email_text.ok()) return std::move(email_text).take_error();
        auto password_text = text_field(value[1]);
        if (!password_text.ok()) return std::move(password_text).take_error();
        login.email = std::move(email_text).value();
        login.password = std::move(password_text).value();
        return login;
    }
    return Err("invalid type: " + kind_of(value) + ", expected " + kRecord);
}

RecentLoginSlot& process_recent_login_slot() {
    static RecentLoginSlot slot;
    return slot;
}

void remember_recent_login(RecentLoginSlot& slot, const RememberedLogin& login) {
    const auto at = slot.now();
    slot.slot.with_unless_poisoned([&](std::optional<RecentLoginSlot::Filled>& filled) {
        filled = RecentLoginSlot::Filled{login, at};
    });
}

// Hands out a copy, so the caller keeps no reference into the locked slot. The age limit is
// inclusive: a pair stored at 0 s is still returned at 120 s and no longer at 121 s. Reading does
// not renew the time.
std::optional<RememberedLogin> recent_login(RecentLoginSlot& slot) {
    const auto now = slot.now();
    auto copy = slot.slot.with(
        [&](std::optional<RecentLoginSlot::Filled>& filled) -> std::optional<RememberedLogin> {
            if (!filled || now - filled->at > kRecentLoginLifetime) return std::nullopt;
            return filled->login;
        });
    if (!copy.ok()) return std::nullopt;  // poisoned: treated as empty
    return std::move(copy).value();
}

void clear_recent_login(RecentLoginSlot& slot) {
    slot.slot.with_unless_poisoned(
        [](std::optional<RecentLoginSlot::Filled>& filled) { filled.reset(); });
}

// The entry borrows the store by raw pointer, so the store must outlive it; the functions below
// use it while env still holds its shared_ptr.
Result<LoginEntry> open_login_entry(platform::CredentialStore& store, std::string_view service) {
    VEYO_TRY(platform::check_credential_names(service, kRememberLoginUser));
    return LoginEntry{&store, std::string(service), std::string(kRememberLoginUser)};
}

// Keeps a store failure, a missing entry and a pair apart. Text that does not decode is an error
// and not an absence, so a load then turns to the recent copy instead of the legacy entry.
Result<std::optional<RememberedLogin>> read_login_entry(const LoginEntry& entry) {
    auto secret = entry.store->get(entry.service, entry.user);
    if (!secret.ok()) return std::move(secret).take_error();
    if (!secret.value()) return std::optional<RememberedLogin>{};
    auto login = read_remembered_login(*secret.value());
    if (!login.ok()) return std::move(login).take_error();
    return std::optional<RememberedLogin>{std::move(login).value()};
}

// A failed encode, name check or store write returns before the recent copy is touched. False is
// not a failure of the write: the store accepted it, but no read-back matched.
Result<bool> save_login_remember(const RememberedLoginEnv& env, std::string_view email,
                                 std::string_view password) {
    const RememberedLogin login{std::string(trim_unicode_whitespace(email)), std::string(password)};
    auto text = write_remembered_login(login);
    if (!text.ok()) return std::move(text).take_error();
    auto entry = open_login_entry(*env.store, env.service);
    if (!entry.ok()) return std::move(entry).take_error();
    VEYO_TRY(env.store->set(entry->service, entry->user, *text));
    remember_recent_login(*env.recent, login);

    // Some stores show a write to readers only after a moment: look a few times.
    for (int attempt = 0; attempt < kReadBackAttempts; ++attempt) {
        // The first look is immediate, then the pauses grow by 35 ms: 35, 70 and so on up to 245
        // ms, 980 ms in total over eight looks. A failed read counts like a missing or older pair
        // and leads to the next look.
        if (attempt > 0) pause(env, attempt * kReadBackStep);
        auto back = read_login_entry(*entry);
        if (back.ok() && back.value() && back.value()->email == login.email &&
            back.value()->password == login.password) {
            return true;
        }
    }
    return false;
}

// Error returns go through recent_or_fail, so the page gets the error text only when no fresh copy
// exists. A pair found in the store is copied to the slot, which restarts its two minutes.
Result<std::optional<RememberedLogin>> load_login_remember(const RememberedLoginEnv& env) {
    auto current = open_login_entry(*env.store, env.service);
    if (!current.ok()) return recent_or_fail(env, current.error());
    auto found = read_login_entry(*current);
    if (!found.ok()) return recent_or_fail(env, found.error());
    if (found.value()) {
        remember_recent_login(*env.recent, *found.value());
        return found;
    }

    auto legacy = open_login_entry(*env.store, kLegacyLoginService);
    if (!legacy.ok()) return recent_or_fail(env, legacy.error());
    auto old = read_login_entry(*legacy);
    if (!old.ok()) return recent_or_fail(env, old.error());
    // Neither service has an entry. The recent copy may still answer, for instance after a save
    // whose write is not yet visible to readers; otherwise the reply is none.
    if (!old.value()) return std::optional<RememberedLogin>{recent_login(*env.recent)};

    const RememberedLogin login = *old.value();
    auto text = write_remembered_login(login);
    if (!text.ok()) return recent_or_fail(env, text.error());
    // The legacy entry goes only once the current one holds the pair; a failed write
    // keeps it for the next load. Neither outcome changes the reply.
    if (env.store->set(current->service, current->user, *text).ok()) {
        (void)env.store->remove(legacy->service, legacy->user);
    }
    remember_recent_login(*env.recent, login);
    return std::optional<RememberedLogin>{login};
}

Result<void> clear_login_remember(const RememberedLoginEnv& env) {
    // The memory copy goes first, so a store failure below cannot leave it behind to answer a
    // later load.
    clear_recent_login(*env.recent);
    auto current = open_login_entry(*env.store, env.service);
    if (!current.ok()) return std::move(current).take_error();
    auto removed = env.store->remove(current->service, current->user);
    if (!removed.ok()) return std::move(removed).take_error();
    // The legacy entry has to go as well: with the current one removed, the next load would find
    // the old pair and move it back. An error above returns before this point.
    auto legacy = open_login_entry(*env.store, kLegacyLoginService);
    if (!legacy.ok()) return std::move(legacy).take_error();
    auto removed_legacy = env.store->remove(legacy->service, legacy->user);
    if (!removed_legacy.ok()) return std::move(removed_legacy).take_error();
    return Ok();
}

}  // namespace veyo::app
