#include "platform/data_protection.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

namespace veyo::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "VYDP";
constexpr unsigned char kFormatVersion = 1;
constexpr std::size_t kHeaderSize = 5;  // magic + version
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// EVP takes int lengths; longer values go through in pieces.
constexpr std::size_t kChunk = std::size_t{1} << 30;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

class AesGcmProtector final : public DataProtector {
  public:
    explicit AesGcmProtector(const UserKey& key) : key_(key) {}

    Result<std::string> seal(std::string_view plain) const override {
        // The output is allocated at its final size and filled in place. Ten plain bytes give 5 +
        // 12 + 10 + 16 = 43, and an empty value gives 33, just header, nonce and tag.
        std::string out(kHeaderSize + kNonceSize + plain.size() + kTagSize, '\0');
        auto* bytes = reinterpret_cast<unsigned char*>(out.data());
        std::memcpy(bytes, kMagic.data(), kMagic.size());
        bytes[kMagic.size()] = kFormatVersion;
        unsigned char* nonce = bytes + kHeaderSize;
        // Each seal draws a new nonce, since GCM loses both secrecy and authenticity when a nonce
        // repeats under one key. Sealing the same text twice therefore gives different results.
        if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
            return Err("Cannot seal a value: the system random source failed");
        }
        CipherCtx ctx(EVP_CIPHER_CTX_new());
        int len = 0;
        // The order matters: the cipher is chosen first, then the nonce length, and only then are
        // key and nonce loaded. The last call has no output buffer, which makes EVP take the five
        // header bytes as authenticated data that is not encrypted.
        if (!ctx ||
            EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key_.bytes.data(), nonce) != 1 ||
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes, kHeaderSize) != 1) {
            return Err("Cannot seal a value: the cipher could not be set up");
        }
        unsigned char* cipher = nonce + kNonceSize;
        const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
        std::size_t done = 0;
        while (done < plain.size()) {
            const std::size_t n = std::min(kChunk, plain.size() - done);
            if (EVP_EncryptUpdate(ctx.get(), cipher + done, &len, in + done, static_cast<int>(n)) !=
                1) {
                return Err("Cannot seal a value: encryption failed");
            }
            // GCM adds no padding, so `len` equals the bytes passed in and input and output
            // advance together. An empty value skips the loop.
            done += static_cast<std::size_t>(len);
        }
        // The tag exists only after the final step, which itself writes no bytes in GCM. It goes
        // right behind the ciphertext, into the last 16 bytes of `out`.
        if (EVP_EncryptFinal_ex(ctx.get(), cipher + done, &len) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) !=
                1) {
            return Err("Cannot seal a value: encryption failed");
        }
        return out;
    }

    Result<std::string> open(std::string_view sealed) const override {
        // The shortest sealed value is 33 bytes, that of an empty plain text. This check must come
        // before the size arithmetic below: with fewer bytes the unsigned subtraction for
        // `cipher_size` would wrap around.
        if (sealed.size() < kHeaderSize + kNonceSize + kTagSize ||
            sealed.substr(0, kMagic.size()) != kMagic) {
            return Err("Protected value is not in a known sealed format");
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
        if (bytes[kMagic.size()] != kFormatVersion) {
            return Err("Protected value has unsupported format version " +
                       std::to_string(bytes[kMagic.size()]));
        }
        const unsigned char* nonce = bytes + kHeaderSize;
        const unsigned char* cipher = nonce + kNonceSize;
        const std::size_t cipher_size = sealed.size() - kHeaderSize - kNonceSize - kTagSize;
        // The tag is handed to EVP through a non-const pointer; give it a copy.
        std::array<unsigned char, kTagSize> tag{};
        std::memcpy(tag.data(), cipher + cipher_size, kTagSize);

        CipherCtx ctx(EVP_CIPHER_CTX_new());
        int len = 0;
        // Mirrors the setup in `seal`: the same header bytes must be fed in as authenticated data,
        // or the tag will not match.
        if (!ctx ||
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key_.bytes.data(), nonce) != 1 ||
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes, kHeaderSize) != 1) {
            return Err("Cannot open a protected value: the cipher could not be set up");
        }
        std::string plain(cipher_size, '\0');
        auto* out = reinterpret_cast<unsigned char*>(plain.data());
        std::size_t done = 0;
        while (done < cipher_size) {
            const std::size_t n = std::min(kChunk, cipher_size - done);
            // What lands in `plain` here is not yet authenticated. It must not leave this function
            // before the final step has checked the tag.
            if (EVP_DecryptUpdate(ctx.get(), out + done, &len, cipher + done,
                                  static_cast<int>(n)) != 1) {
                return Err("Cannot open a protected value: decryption failed");
            }
            done += static_cast<std::size_t>(len);
        }
        // The expected tag has to be set before the final call, which compares it with the one
        // computed over header and ciphertext.
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
            EVP_DecryptFinal_ex(ctx.get(), out + done, &len) != 1) {
            // The buffer holds decrypted but unauthenticated bytes, so they are wiped before it is
            // released.
            OPENSSL_cleanse(plain.data(), plain.size());
            return Err(
                "Protected value could not be decrypted: it was sealed under another key or "
                "has been damaged");
        }
        return plain;
    }

  private:
    // A copy of its own, so the caller's key may go away first; it is wiped by the destructor of
    // `UserKey`.
    UserKey key_;
};

class UnavailableProtector final : public DataProtector {
  public:
    explicit UnavailableProtector(std::string reason)
        : error_("Data protection is unavailable: " + std::move(reason)) {}
    Result<std::string> seal(std::string_view) const override { return Err(error_); }
    Result<std::string> open(std::string_view) const override { return Err(error_); }

  private:
    std::string error_;
};

class PendingProtector final : public DataProtector {
  public:
    explicit PendingProtector(std::shared_future<std::shared_ptr<DataProtector>> lookup)
        : lookup_(std::move(lookup)) {}
    Result<std::string> seal(std::string_view plain) const override { return found().seal(plain); }
    Result<std::string> open(std::string_view sealed) const override {
        return found().open(sealed);
    }
    bool key_known() const override {
        // A wait of zero seconds only polls. Ready means the lookup has ended, even if what it
        // found is a protector that cannot seal.
        return lookup_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

  private:
    // Blocks until the lookup ends; later calls return at once. The reference stays valid because
    // `lookup_` keeps the shared result alive. A null result is replaced by a static protector
    // that reports the failure, so callers get an error and not a null dereference.
    const DataProtector& found() const {
        const auto& protector = lookup_.get();
        if (!protector) {
            static const UnavailableProtector none("the key lookup found nothing");
            return none;
        }
        return *protector;
    }
    std::shared_future<std::shared_ptr<DataProtector>> lookup_;
};

}  // namespace

UserKey::~UserKey() {
    // OPENSSL_cleanse is used because a plain memset on memory about to die may be optimised away.
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

bool UserKey::operator==(const UserKey& other) const {
    // Takes the same time wherever the first difference lies, so timing does not tell how much of
    // a key matched.
    return CRYPTO_memcmp(bytes.data(), other.bytes.data(), bytes.size()) == 0;
}

Result<UserKey> make_random_user_key() {
    UserKey key;
    if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1) {
        return Err("Cannot make a data protection key: the system random source failed");
    }
    return key;
}

std::shared_ptr<DataProtector> make_aes_gcm_protector(const UserKey& key) {
    return std::make_shared<AesGcmProtector>(key);
}

std::shared_ptr<DataProtector> make_memory_protector() {
    auto key = make_random_user_key();
    // Without random bytes there is no key, so the caller gets a protector whose calls fail with
    // that reason, never a null pointer.
    if (!key.ok()) return make_unavailable_protector(key.error());
    return make_aes_gcm_protector(key.value());
}

std::shared_ptr<DataProtector> make_unavailable_protector(std::string reason) {
    return std::make_shared<UnavailableProtector>(std::move(reason));
}

std::shared_ptr<DataProtector> make_pending_protector(
    std::shared_future<std::shared_ptr<DataProtector>> lookup) {
    return std::make_shared<PendingProtector>(std::move(lookup));
}

}  // namespace veyo::platform
