/*
 * Turns a signed lesson manifest, received as two base64 texts, into a parsed payload, and refuses
 * it unless an Ed25519 signature over the decoded payload bytes verifies. The one-argument
 * verify_signed_manifest supplies the built-in key and hands over to the two-argument one, which
 * decodes both texts, checks the key, verifies the signature and parses the JSON last, so
 * unverified bytes never reach the parser. Failures travel as Result values whose text names the
 * stage. OpenSSL's per-thread error queue is the one piece of shared state, and it is emptied
 * after use so that one call's errors do not show up in another's message.
 */
#include "lesson/manifest_intake.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>

#include "common/base64.h"
#include "veyo/build_config.h"

namespace veyo::lesson {

namespace {

std::optional<Bytes> decode_strict(std::string_view text, Base64Alphabet alphabet,
                                   Base64Padding padding) {
    auto decoded = base64_decode(text, alphabet, padding);
    if (!decoded) return std::nullopt;
    return Bytes(decoded->begin(), decoded->end());
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// These deleters let unique_ptr free the OpenSSL objects on each early return below; unique_ptr
// does not call them for a null pointer.
struct BnCtxDeleter {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Takes the oldest queued error, which is usually the root cause, and drops the rest so that a
// later failure is not reported with a stale reason.
std::string openssl_error_text() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

}  // namespace

Result<Bytes> decode_base64_lenient(std::string_view text, std::string_view label) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char c : text)
        if (!is_ascii_space(c)) cleaned.push_back(c);
    // Tested after the white space is gone, so a text of blanks and line breaks counts as empty
    // too.
    if (cleaned.empty()) return Err(std::string(label) + " is empty");

    // A text with none of '+', '/', '-' and '_' means the same in both alphabets, so the order of
    // the tries cannot change its bytes. "-_8=" fails here and passes the next try as FB FF.
    if (auto b = decode_strict(cleaned, Base64Alphabet::Standard, Base64Padding::Required))
        return *b;
    if (auto b = decode_strict(cleaned, Base64Alphabet::UrlSafe, Base64Padding::Required))
        return *b;
    if (auto b = decode_strict(cleaned, Base64Alphabet::UrlSafe, Base64Padding::Forbidden))
        return *b;
    // Rescues a text whose padding was lost. "+/8" has 3 characters, gets one '=' and decodes as
    // standard "+/8="; "-w=" becomes "-w==" and passes the URL-safe try. A remainder of 1 gets
    // three '=', which no strict decoder takes, so it ends in the error below.
    if (cleaned.size() % 4 != 0) {
        cleaned.append(4 - cleaned.size() % 4, '=');
        if (auto b = decode_strict(cleaned, Base64Alphabet::Standard, Base64Padding::Required))
            return *b;
        if (auto b = decode_strict(cleaned, Base64Alphabet::UrlSafe, Base64Padding::Required))
            return *b;
    }
    return Err("Invalid " + std::string(label) + " base64");
}

// Only decodes the text; length and curve membership are left to check_ed25519_public_key, which
// runs when the key is used.
Result<Bytes> manifest_verification_key() {
    auto key =
        decode_base64_lenient(build_config::kManifestPublicKeyBase64, "manifest verification key");
    if (!key) return Err("Ed25519 public key error: " + key.error());
    return key;
}

// Computes x^2 from y and asks whether it has a root mod p, without ever extracting x.
Result<void> check_ed25519_public_key(const Bytes& key) {
    const std::string prefix = "Ed25519 public key error: ";
    if (key.size() != 32)
        return Err(prefix + "the key must be 32 bytes, not " + std::to_string(key.size()));

    // RFC 8032, 5.1.3: y is the low 255 bits, little-endian, and must be below p; the
    // point exists when x^2 = (y^2 - 1) / (d y^2 + 1) has a root, and x = 0 forbids a set
    // sign bit.
    std::array<std::uint8_t, 32> y_bytes{};
    // The length test above is what keeps this copy inside the 32-byte array.
    std::copy(key.begin(), key.end(), y_bytes.begin());
    const bool x_sign = (y_bytes[31] & 0x80) != 0;
    // The top bit carries the sign of x, not part of y. Left in place, it would make y at least
    // 2^255 and the key would fail the range test. A last byte of E6 gives x_sign = true and 66.
    y_bytes[31] &= 0x7F;

    std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new());
    Bn p(BN_new()), d(BN_new()), y(BN_lebin2bn(y_bytes.data(), 32, nullptr)), t(BN_new()),
        u(BN_new()), v(BN_new()), x2(BN_new()), e(BN_new()), r(BN_new()), one(BN_new());
    if (!ctx || !p || !d || !y || !t || !u || !v || !x2 || !e || !r || !one)
        return Err(prefix + "out of memory");
    // Each step runs only if the ones before it succeeded, so no result of a failed operation is
    // used.
    bool ok = true;
    // p = 2^255 - 19
    ok = ok && BN_set_word(one.get(), 1) && BN_lshift(p.get(), one.get(), 255) &&
         BN_sub_word(p.get(), 19);
    // d = -121665 / 121666 mod p
    ok = ok && BN_set_word(t.get(), 121666) &&
         BN_mod_inverse(t.get(), t.get(), p.get(), ctx.get()) != nullptr &&
         BN_set_word(d.get(), 121665) &&
         BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get()) &&
         BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get());
    if (!ok) return Err(prefix + openssl_error_text());
    // With the sign bit masked, y is below 2^255, so this refuses just the 19 values from p to
    // 2^255 - 1, which would be second spellings of 0 to 18.
    if (BN_cmp(y.get(), p.get()) >= 0) return Err(prefix + "the key's y coordinate is not below p");

    // By Euler's criterion the last power is 1 for a nonzero square, p - 1 for a non-square and 0
    // for zero.
    ok = BN_mod_sqr(t.get(), y.get(), p.get(), ctx.get()) &&                     // y^2
         BN_mod_sub(u.get(), t.get(), one.get(), p.get(), ctx.get()) &&          // y^2 - 1
         BN_mod_mul(v.get(), d.get(), t.get(), p.get(), ctx.get()) &&            // d y^2
         BN_mod_add(v.get(), v.get(), one.get(), p.get(), ctx.get()) &&          // d y^2 + 1
         BN_mod_inverse(v.get(), v.get(), p.get(), ctx.get()) != nullptr &&      // never 0 mod p
         BN_mod_mul(x2.get(), u.get(), v.get(), p.get(), ctx.get()) &&           // x^2
         BN_sub(e.get(), p.get(), one.get()) && BN_rshift1(e.get(), e.get()) &&  // (p-1)/2
         BN_mod_exp(r.get(), x2.get(), e.get(), p.get(), ctx.get());             // Euler
    if (!ok) return Err(prefix + openssl_error_text());
    // Must come before the test for 1, because x^2 = 0 gives r = 0. It happens when y^2 = 1: for y
    // = 1, u is 0 and so is x^2.
    if (BN_is_zero(x2.get())) {
        if (x_sign) return Err(prefix + "the key encodes x = 0 with its sign bit set");
        return Ok();
    }
    if (!BN_is_one(r.get())) return Err(prefix + "the key's 32 bytes are no point of the curve");
    return Ok();
}

Result<ManifestPayload> verify_signed_manifest(const SignedManifest& manifest, const Bytes& key) {
    auto payload = decode_base64_lenient(manifest.payload, "manifest payload");
    if (!payload) return std::move(payload).take_error();
    auto signature = decode_base64_lenient(manifest.signature, "manifest signature");
    if (!signature) return std::move(signature).take_error();
    if (signature->size() != 64) return Err("Manifest signature must be 64 bytes");
    // Done before OpenSSL sees the key, so that a malformed one is reported as a key error and not
    // as a signature that fails to verify.
    VEYO_TRY(check_ed25519_public_key(key));

    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!pkey) return Err("Ed25519 public key error: " + openssl_error_text());
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> md(EVP_MD_CTX_new());
    if (!md) return Err("Invalid manifest signature");
    // Pure Ed25519: no digest is named, the whole message goes in one call.
    const bool verified =
        EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
        EVP_DigestVerify(md.get(), signature->data(), signature->size(), payload->data(),
                         payload->size()) == 1;
    // Failed verification can leave entries in the error queue; they are dropped here because the
    // message below does not use them.
    ERR_clear_error();
    if (!verified) return Err("Invalid manifest signature");

    // Parses the very buffer the signature was checked over, so what is read is what was signed.
    // The view is valid because payload outlives the call.
    auto read = read_manifest_payload(
        std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
    if (!read) return Err("Invalid manifest payload JSON: " + read.error());
    return read;
}

Result<ManifestPayload> verify_signed_manifest(const SignedManifest& manifest) {
    // The key is decoded after the two texts, so their faults come first.
    auto key = manifest_verification_key();
    // The key's error is held back until both texts have passed the same checks, in the same
    // order, as in the other overload. A blank payload with an undecodable key thus reports
    // "manifest payload is empty".
    if (!key) {
        auto payload = decode_base64_lenient(manifest.payload, "manifest payload");
        if (!payload) return std::move(payload).take_error();
        auto signature = decode_base64_lenient(manifest.signature, "manifest signature");
        if (!signature) return std::move(signature).take_error();
        if (signature->size() != 64) return Err("Manifest signature must be 64 bytes");
        return std::move(key).take_error();
    }
    return verify_signed_manifest(manifest, *key);
}

}  // namespace veyo::lesson
