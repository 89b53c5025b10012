/*
 * Keeps the user's data protection key as hex text in one credential store entry. Loading decodes
 * that entry strictly, storing encodes a key but refuses to replace one that is already there, and
 * removing counts an absent entry as done. All three address the same entry through the service
 * name fixed at construction. Errors of the store are passed on as errors, so a failed lookup is
 * not mistaken for a missing key.
 */
#include "platform/credential_key_home.h"

#include <openssl/crypto.h>

namespace veyo::platform {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Returns -1 for anything else, upper-case A to F included, so load() accepts just the form that
// store() writes.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

class CredentialStoreKeyHome final : public KeyHome {
  public:
    CredentialStoreKeyHome(std::shared_ptr<CredentialStore> store, std::string service)
        : store_(std::move(store)), service_(std::move(service)) {}

    std::string name() const override { return std::string(kCredentialStoreHomeName); }

    Result<std::optional<UserKey>> load() override {
        auto secret = store_->get(service_, kDataProtectionKeyUser);
        if (!secret.ok()) return std::move(secret).take_error();
        if (!secret.value()) return std::optional<UserKey>{};
        std::string& text = *secret.value();
        UserKey key;
        // Two digits per byte, and the loop stops at the first bad digit. The pair "a3" becomes 10
        // << 4 | 3 = 163.
        bool good = text.size() == 2 * kUserKeySize;
        for (std::size_t i = 0; good && i < kUserKeySize; ++i) {
            const int hi = hex_value(text[2 * i]);
            const int lo = hex_value(text[2 * i + 1]);
            good = hi >= 0 && lo >= 0;
            if (good) key.bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
        }
        // Wiped before the verdict, so the text of a damaged entry is cleared as well.
        OPENSSL_cleanse(text.data(), text.size());
        if (!good) return Err("The data protection key in the credential store is damaged");
        return std::optional<UserKey>{key};
    }

    Result<void> store(const UserKey& key) override {
        auto existing = store_->get(service_, kDataProtectionKeyUser);
        if (!existing.ok()) return std::move(existing).take_error();
        // An overwrite would lose the kept key for good, so a caller that wants a new one must
        // call remove() first.
        if (existing.value()) {
            OPENSSL_cleanse(existing.value()->data(), existing.value()->size());
            return Err("A data protection key is already kept in the credential store");
        }
        std::string text(2 * kUserKeySize, '\0');
        for (std::size_t i = 0; i < kUserKeySize; ++i) {
            // High digit first, as load() expects: 163 gives 'a' (10) and then '3'.
            text[2 * i] = kHex[key.bytes[i] >> 4];
            text[2 * i + 1] = kHex[key.bytes[i] & 15];
        }
        auto stored = store_->set(service_, kDataProtectionKeyUser, text);
        OPENSSL_cleanse(text.data(), text.size());
        return stored;
    }

    Result<void> remove() override {
        auto removed = store_->remove(service_, kDataProtectionKeyUser);
        if (!removed.ok()) return std::move(removed).take_error();
        return Ok();
    }

  private:
    std::shared_ptr<CredentialStore> store_;
    std::string service_;
};

}  // namespace

std::string data_protection_key_service(std::string_view app_identifier) {
    return std::string(app_identifier) + "/data-protection";
}

std::unique_ptr<KeyHome> make_credential_store_key_home(std::shared_ptr<CredentialStore> store,
                                                        std::string service) {
    return std::make_unique<CredentialStoreKeyHome>(std::move(store), std::move(service));
}

std::shared_ptr<DataProtector> open_app_data_protector_with_store(
    std::string_view app_identifier, std::shared_ptr<CredentialStore> store) {
    auto home = make_credential_store_key_home(std::move(store),
                                               data_protection_key_service(app_identifier));
    // The pointer is only lent: home is destroyed when this function returns.
    return open_app_data_protector(app_identifier, {home.get()});
}

}  // namespace veyo::platform
