#pragma once

// Incremental SHA-256 through libcrypto (it uses the processor's SHA instructions).

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace veyo::asset {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // The digest as 64 lower-case hex digits; the hash starts over afterwards.
    std::string finish_hex();

  private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

// Hashes a file in 64 KiB reads. The error is the system's text for the open or read.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// The manifest's digest as it is compared: surrounding white space dropped, ASCII
// letters in lower case.
std::string normalize_expected_sha256(std::string_view text);

}  // namespace veyo::asset
