#include "platform/credential_key_home.h"

namespace veyo::platform {
namespace {

constexpr std::string_view kUser = "user-key";

std::string to_hex(const UserKey& key) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : key.bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

class CredentialStoreHome : public KeyHome {
  public:
    CredentialStoreHome(std::shared_ptr<CredentialStore> store, std::string service)
        : store_(std::move(store)), service_(std::move(service)) {}

    std::string name() const override { return std::string(kCredentialStoreHomeName); }

    Result<std::optional<UserKey>> load() override {
        auto secret = store_->read(service_, kUser);
        if (!secret) return std::move(secret).take_error();
        if (!secret->has_value()) return std::optional<UserKey>();
        const std::string& hex = **secret;
        if (hex.size() != kUserKeySize * 2)
            return Err("the stored data-protection key is malformed");
        UserKey key;
        for (std::size_t i = 0; i < kUserKeySize; ++i) {
            int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
            if (hi < 0 || lo < 0) return Err("the stored data-protection key is malformed");
            key.bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
        }
        return std::optional<UserKey>(key);
    }

    Result<void> store(const UserKey& key) override {
        auto existing = store_->read(service_, kUser);
        if (!existing) return std::move(existing).take_error();
        if (existing->has_value()) return Err("the credential store already holds a key");
        return store_->write(service_, kUser, to_hex(key));
    }

    Result<void> remove() override {
        auto removed = store_->remove(service_, kUser);
        if (!removed) return std::move(removed).take_error();
        return Ok();
    }

  private:
    std::shared_ptr<CredentialStore> store_;
    std::string service_;
};

}  // namespace

std::unique_ptr<KeyHome> make_credential_store_home(std::shared_ptr<CredentialStore> store,
                                                    std::string_view app_identifier) {
    return std::make_unique<CredentialStoreHome>(std::move(store),
                                                 std::string(app_identifier) + "/data-protection");
}

}  // namespace veyo::platform
