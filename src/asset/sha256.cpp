/*
 * Computes SHA-256 through libcrypto's EVP interface, over pieces fed to update or over a whole
 * file, and gives the digest as hex text. The constructor and finish_hex both go through start, so
 * an object is ready for new data after either. An expected digest passed through
 * normalize_expected_sha256 can be compared with the result as plain text.
 */
#include "asset/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/utf8.h"

namespace veyo::asset {

struct Sha256::Ctx {
    EVP_MD_CTX* md = nullptr;
    // EVP_MD_CTX_free accepts null, which matters when the constructor throws before md is set.
    ~Ctx() { EVP_MD_CTX_free(md); }
};

namespace {
void start(EVP_MD_CTX* md) {
    if (EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 unavailable in libcrypto");
}
}  // namespace

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
    ctx_->md = EVP_MD_CTX_new();
    if (ctx_->md == nullptr) throw std::bad_alloc();
    start(ctx_->md);
}

// Defaulted here and not in the header, because unique_ptr needs the complete Ctx to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx_->md, digest, &len);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        // High half first, so the byte 0xA7 becomes "a7".
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0x0F]);
    }
    // A finalised context takes no more data until it is initialised again.
    start(ctx_->md);
    return out;
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Err(std::system_category().message(errno));
    Sha256 hash;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because close may overwrite errno.
            int err = errno;
            ::close(fd);
            return Err(std::system_category().message(err));
        }
        if (n == 0) break;
        hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return hash.finish_hex();
}

std::string normalize_expected_sha256(std::string_view text) {
    std::string out(trim_unicode_whitespace(text));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace veyo::asset
