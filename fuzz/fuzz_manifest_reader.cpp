// The manifest reader on outside bytes: the payload text as the service signs it, and the
// service's reply around a signed payload as the page hands it over.
//
// What must hold: a payload the reader takes writes out and reads back the same; the same
// bytes signed and verified read as the same payload; a reply can never verify with a key
// it was not signed by; lenient base64 that decodes encodes back to the same bytes.

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "lesson/manifest.h"
#include "lesson/manifest_intake.h"

namespace {

using veyo::lesson::Bytes;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdDeleter {
    void operator()(EVP_MD_CTX* md) const { EVP_MD_CTX_free(md); }
};

// A key of this run only: no input can carry a valid signature for it.
struct Signer {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key;
    Bytes public_key;

    Signer() {
        EVP_PKEY* raw = nullptr;
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        FUZZ_CHECK(ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 &&
                   EVP_PKEY_keygen(ctx, &raw) == 1);
        EVP_PKEY_CTX_free(ctx);
        key.reset(raw);
        std::size_t length = 32;
        public_key.resize(length);
        FUZZ_CHECK(EVP_PKEY_get_raw_public_key(raw, public_key.data(), &length) == 1 &&
                   length == 32);
    }

    Bytes sign(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, MdDeleter> md(EVP_MD_CTX_new());
        Bytes signature(64);
        std::size_t length = signature.size();
        FUZZ_CHECK(EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key.get()) == 1);
        FUZZ_CHECK(EVP_DigestSign(md.get(), signature.data(), &length,
                                  reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size()) == 1);
        return signature;
    }
};

const Signer& signer() {
    static const Signer instance;
    return instance;
}

std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

void check_payload(std::string_view text) {
    auto direct = veyo::lesson::read_manifest_payload(text);
    if (!direct) {
        FUZZ_CHECK(!direct.error().empty());
        return;
    }
    auto written = veyo::lesson::write_manifest_payload(*direct);
    FUZZ_CHECK(written.ok());
    auto again = veyo::lesson::read_manifest_payload(*written);
    FUZZ_CHECK(again.ok() && *again == *direct);

    const Bytes signature = signer().sign(text);
    veyo::lesson::SignedManifest manifest{
        base64(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
        base64(signature.data(), signature.size()), "Ed25519"};
    auto verified = veyo::lesson::verify_signed_manifest(manifest, signer().public_key);
    FUZZ_CHECK(verified.ok() && *verified == *direct);
}

void check_base64(std::string_view text) {
    auto decoded = veyo::lesson::decode_base64_lenient(text, "fuzz");
    if (!decoded) return;
    auto again =
        veyo::lesson::decode_base64_lenient(base64(decoded->data(), decoded->size()), "fuzz");
    FUZZ_CHECK(again.ok() && *again == *decoded);
}

void check_reply(std::string_view text) {
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return;
    auto reply = veyo::lesson::read_manifest_api_response(value);
    const auto ordered = nlohmann::ordered_json::parse(text, nullptr, false);
    auto reply_ordered = veyo::lesson::read_manifest_api_response(ordered);
    FUZZ_CHECK(reply.ok() == reply_ordered.ok());
    if (!reply) return;
    check_base64(reply->data.manifest.payload);
    check_base64(reply->data.manifest.signature);
    auto verified = veyo::lesson::verify_signed_manifest(reply->data.manifest, signer().public_key);
    FUZZ_CHECK(!verified.ok());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_payload(text);
    // The single-record readers follow the payload's rules on their own; one of them per
    // input keeps the runs fast.
    switch (size % 5) {
        case 0:
            (void)veyo::lesson::read_lesson_item(text);
            break;
        case 1:
            (void)veyo::lesson::read_lesson_assets(text);
            break;
        case 2:
            (void)veyo::lesson::read_media_asset(text);
            break;
        case 3:
            (void)veyo::lesson::read_lesson_bundle(text);
            break;
        default:
            (void)veyo::lesson::read_bundle_file(text);
            break;
    }
    check_reply(text);
    check_base64(text);
    return 0;
}
