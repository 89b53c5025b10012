/*
 * Produces Ed25519 signatures and the signed manifest replies that tests feed to the program,
 * using OpenSSL for keys, signing and base64. A signer owns exactly one key, which comes from a
 * PEM file or is freshly generated, and frees it when destroyed. A manifest reply is built by
 * signing the payload text, encoding payload and signature separately, and wrapping both in JSON.
 */
#include "dev_signer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace veyo::testing {

namespace {
// The class stores its key as void*, so its header needs no OpenSSL include. Each use of the key
// goes through this cast.
EVP_PKEY* as_key(void* p) {
    return static_cast<EVP_PKEY*>(p);
}
}  // namespace

Ed25519Signer Ed25519Signer::dev() {
    FILE* f = std::fopen(VEYO_DEV_SIGNING_KEY, "r");
    if (f == nullptr) throw std::runtime_error("cannot open the development signing key");
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    // Closed before the key is checked, so the failure path does not leave the file open. The key
    // then passes to the returned signer, which frees it.
    std::fclose(f);
    if (key == nullptr) throw std::runtime_error("cannot read the development signing key");
    return Ed25519Signer(key);
}

Ed25519Signer Ed25519Signer::random() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) throw std::runtime_error("keygen failed");
    return Ed25519Signer(key);
}

// The source is left with a null key, so its destructor frees nothing: EVP_PKEY_free ignores null.
Ed25519Signer::Ed25519Signer(Ed25519Signer&& o) noexcept : pkey_(o.pkey_) {
    o.pkey_ = nullptr;
}
// Swapping frees nothing here. The key held before moves to the other object and goes away with
// it.
Ed25519Signer& Ed25519Signer::operator=(Ed25519Signer&& o) noexcept {
    std::swap(pkey_, o.pkey_);
    return *this;
}
Ed25519Signer::~Ed25519Signer() {
    EVP_PKEY_free(as_key(pkey_));
}

// Ed25519 hashes internally and takes the whole message in one call, so the digest argument is
// null and there is no update step. The signature is always 64 bytes. The context is freed on the
// failure path too, before the throw.
std::vector<std::uint8_t> Ed25519Signer::sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::vector<std::uint8_t> sig(64);
    size_t len = sig.size();
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, as_key(pkey_)) != 1 ||
        EVP_DigestSign(ctx, sig.data(), &len,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        EVP_MD_CTX_free(ctx);
        throw std::runtime_error("sign failed");
    }
    EVP_MD_CTX_free(ctx);
    sig.resize(len);
    return sig;
}

// Gives the raw 32-byte key, without any PEM or DER wrapping.
std::vector<std::uint8_t> Ed25519Signer::public_key() const {
    std::vector<std::uint8_t> out(32);
    size_t len = out.size();
    EVP_PKEY_get_raw_public_key(as_key(pkey_), out.data(), &len);
    out.resize(len);
    return out;
}

std::string base64_standard(const std::vector<std::uint8_t>& bytes) {
    // Every 3 bytes, rounded up, become 4 characters, plus one for the terminating NUL that
    // EVP_EncodeBlock writes. A 64-byte signature gives 4 * 22 + 1 = 89, and the resize to the
    // returned 88 drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string base64_standard(std::string_view bytes) {
    return base64_standard(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Starts from the padded form, then strips and swaps characters. A 32-byte key encodes to 44
// characters ending in one "=", so 43 remain.
std::string base64_url_unpadded(const std::vector<std::uint8_t>& bytes) {
    std::string s = base64_standard(bytes);
    while (!s.empty() && s.back() == '=')
        s.pop_back();
    for (char& c : s) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return s;
}

// The signature covers the payload text itself, not its base64 form, so a verifier has to decode
// the payload first. ordered_json keeps the fields in the order written here.
std::string signed_manifest_response(std::string_view payload_json, const Ed25519Signer& signer) {
    nlohmann::ordered_json response = {
        {"success", true},
        {"request_id", "r1"},
        {"data",
         {{"manifest",
           {{"payload", base64_standard(payload_json)},
            {"signature", base64_standard(signer.sign(payload_json))},
            {"algorithm", "Ed25519"}}},
          {"expires_at", "2099-01-01T00:00:00Z"}}}};
    return response.dump();
}

}  // namespace veyo::testing
