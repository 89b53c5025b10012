#pragma once

// The one way a lesson's manifest enters the back end: the service's reply is checked,
// its payload verified against the built-in Ed25519 key, then stored.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "lesson/manifest.h"

namespace veyo::lesson {

using Bytes = std::vector<std::uint8_t>;

// Drops ASCII white space (space, tab, LF, FF, CR) anywhere, then tries standard base64
// with padding, URL-safe with padding, URL-safe without padding; when all fail and the
// length is no multiple of four, pads with '=' and tries the first two again. Each try is
// strict: no foreign character, '=' only as trailing padding, no unused bits set.
// Errors: "{label} is empty", "Invalid {label} base64".
Result<Bytes> decode_base64_lenient(std::string_view text, std::string_view label);

// The built-in verification key: 32 raw bytes from the build setting.
Result<Bytes> manifest_verification_key();

// Checks that 32 bytes are an Ed25519 public key in RFC 8032 encoding (a point of the
// curve with a canonical y). Fails with "Ed25519 public key error: {}".
Result<void> check_ed25519_public_key(const Bytes& key);

// Verifies the signed payload with `key` (RFC 8032 Ed25519, cofactorless) and reads it.
Result<ManifestPayload> verify_signed_manifest(const SignedManifest& manifest, const Bytes& key);
// The same with the built-in key.
Result<ManifestPayload> verify_signed_manifest(const SignedManifest& manifest);

}  // namespace veyo::lesson
