#pragma once

// The data-protection key's home in the credential store: one entry holding the key as
// 64 hex characters.

#include <memory>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "platform/data_protection.h"

namespace veyo::platform {

inline constexpr std::string_view kCredentialStoreHomeName = "secret-service";

// Service "<application identifier>/data-protection", user "user-key".
std::unique_ptr<KeyHome> make_credential_store_home(std::shared_ptr<CredentialStore> store,
                                                    std::string_view app_identifier);

}  // namespace veyo::platform
