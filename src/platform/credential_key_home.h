#pragma once

// The credential store as a home of the per-user data protection key (see
// data_protection.h for how a home is chosen, recorded and moved to).

#include <memory>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "platform/data_protection.h"
#include "platform/key_homes.h"

namespace veyo::platform {

// The name recorded for this home; stable across versions.
inline constexpr std::string_view kCredentialStoreHomeName = "credential-store";
// The entry that holds the key: service "<app identifier>/data-protection", this user name,
// the 32 key bytes as 64 lower-case hex digits.
inline constexpr std::string_view kDataProtectionKeyUser = "user-key";
std::string data_protection_key_service(std::string_view app_identifier);

std::unique_ptr<KeyHome> make_credential_store_key_home(std::shared_ptr<CredentialStore> store,
                                                        std::string service);

// The program's protector: the user's key in the credential store when the store answers
// (without prompting), else in the 0600 key file of the user's config folder, found or made
// once here at set-up.
std::shared_ptr<DataProtector> open_app_data_protector_with_store(
    std::string_view app_identifier, std::shared_ptr<CredentialStore> store);

}  // namespace veyo::platform
