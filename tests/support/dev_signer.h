#pragma once

// Signs manifest payloads for tests: with the development key (the private half of the
// dev profile's built-in key) or with a fresh key the program does not know.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veyo::testing {

class Ed25519Signer {
  public:
    // The development signing key from the repository.
    static Ed25519Signer dev();
    // A new random key.
    static Ed25519Signer random();

    Ed25519Signer(Ed25519Signer&&) noexcept;
    Ed25519Signer& operator=(Ed25519Signer&&) noexcept;
    ~Ed25519Signer();

    std::vector<std::uint8_t> sign(std::string_view message) const;
    std::vector<std::uint8_t> public_key() const;

  private:
    explicit Ed25519Signer(void* pkey) : pkey_(pkey) {}
    void* pkey_ = nullptr;
};

std::string base64_standard(const std::vector<std::uint8_t>& bytes);
std::string base64_standard(std::string_view bytes);
// URL-safe alphabet, padding dropped.
std::string base64_url_unpadded(const std::vector<std::uint8_t>& bytes);

// {"success":true,"request_id":"r1","data":{"manifest":{payload,signature,algorithm},
// "expires_at":...}} for the payload text, signed by `signer`.
std::string signed_manifest_response(std::string_view payload_json, const Ed25519Signer& signer);

}  // namespace veyo::testing
