#include "platform/data_protection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/private_files.h"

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

std::string errno_text(int err) {
    return std::strerror(err);
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

class AesGcmProtector final : public DataProtector {
  public:
    explicit AesGcmProtector(const UserKey& key) : key_(key) {}

    Result<std::string> seal(std::string_view plain) const override {
        std::string out(kHeaderSize + kNonceSize + plain.size() + kTagSize, '\0');
        auto* bytes = reinterpret_cast<unsigned char*>(out.data());
        std::memcpy(bytes, kMagic.data(), kMagic.size());
        bytes[kMagic.size()] = kFormatVersion;
        unsigned char* nonce = bytes + kHeaderSize;
        if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) {
            return Err("Cannot seal a value: the system random source failed");
        }
        CipherCtx ctx(EVP_CIPHER_CTX_new());
        int len = 0;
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
            done += static_cast<std::size_t>(len);
        }
        if (EVP_EncryptFinal_ex(ctx.get(), cipher + done, &len) != 1 ||
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) !=
                1) {
            return Err("Cannot seal a value: encryption failed");
        }
        return out;
    }

    Result<std::string> open(std::string_view sealed) const override {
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
            if (EVP_DecryptUpdate(ctx.get(), out + done, &len, cipher + done,
                                  static_cast<int>(n)) != 1) {
                return Err("Cannot open a protected value: decryption failed");
            }
            done += static_cast<std::size_t>(len);
        }
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
            EVP_DecryptFinal_ex(ctx.get(), out + done, &len) != 1) {
            OPENSSL_cleanse(plain.data(), plain.size());
            return Err(
                "Protected value could not be decrypted: it was sealed under another key or "
                "has been damaged");
        }
        return plain;
    }

  private:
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

Result<void> fsync_dir(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Err("Cannot open folder " + dir.string() + ": " + errno_text(errno));
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok) return Err("Cannot flush folder " + dir.string() + ": " + errno_text(err));
    return Ok();
}

Result<void> write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err(errno_text(errno));
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return Ok();
}

// Writes a new 0600 file beside `target` and flushes it; returns its path.
Result<fs::path> write_private_temp(const fs::path& target, const void* data, std::size_t size) {
    unsigned char random[8];
    if (RAND_bytes(random, sizeof random) != 1) {
        return Err("Cannot write " + target.string() + ": the system random source failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string suffix;
    for (unsigned char b : random) {
        suffix += kHex[b >> 4];
        suffix += kHex[b & 15];
    }
    fs::path temp = target;
    temp += "." + suffix + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Err("Cannot write " + temp.string() + ": " + errno_text(errno));
    auto written = write_all(fd, data, size);
    if (written.ok() && ::fsync(fd) != 0) written = Err(errno_text(errno));
    ::close(fd);
    if (!written.ok()) {
        ::unlink(temp.c_str());
        return Err("Cannot write " + temp.string() + ": " + written.error());
    }
    return temp;
}

// Reads a small regular file whole; none when it does not exist.
Result<std::optional<std::string>> read_small_file(const fs::path& path, std::size_t limit,
                                                   std::string_view what) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return Err("Cannot read the " + std::string(what) + " " + path.string() + ": " +
                   errno_text(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Err("Cannot read the " + std::string(what) + " " + path.string() +
                   ": not a regular file");
    }
    std::string data;
    char buf[256];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            OPENSSL_cleanse(data.data(), data.size());
            return Err("Cannot read the " + std::string(what) + " " + path.string() + ": " +
                       errno_text(err));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        if (data.size() > limit) break;
    }
    OPENSSL_cleanse(buf, sizeof buf);
    ::close(fd);
    return std::optional<std::string>{std::move(data)};
}

class KeyFileHome final : public KeyHome {
  public:
    explicit KeyFileHome(fs::path config_dir) : config_dir_(std::move(config_dir)) {}

    std::string name() const override { return std::string(kKeyFileHomeName); }

    Result<std::optional<UserKey>> load() override {
        const fs::path path = key_file_path(config_dir_);
        auto data = read_small_file(path, kUserKeySize, "data protection key file");
        if (!data.ok()) return std::move(data).take_error();
        if (!data.value()) return std::optional<UserKey>{};
        std::string& bytes = *data.value();
        if (bytes.size() != kUserKeySize) {
            const std::size_t found = bytes.size();
            OPENSSL_cleanse(bytes.data(), bytes.size());
            return Err("The data protection key file " + path.string() + " is damaged (" +
                       std::to_string(found) + " bytes instead of " + std::to_string(kUserKeySize) +
                       ")");
        }
        UserKey key;
        std::memcpy(key.bytes.data(), bytes.data(), kUserKeySize);
        OPENSSL_cleanse(bytes.data(), bytes.size());
        return std::optional<UserKey>{key};
    }

    Result<void> store(const UserKey& key) override {
        VEYO_TRY(create_private_dirs(config_dir_));
        const fs::path path = key_file_path(config_dir_);
        auto temp = write_private_temp(path, key.bytes.data(), key.bytes.size());
        if (!temp.ok()) return std::move(temp).take_error();
        // link() never replaces an existing file, unlike rename().
        const bool linked = ::link(temp->c_str(), path.c_str()) == 0;
        const int err = errno;
        ::unlink(temp->c_str());
        if (!linked) {
            if (err == EEXIST) {
                return Err("A data protection key file already exists at " + path.string());
            }
            return Err("Cannot write the data protection key file " + path.string() + ": " +
                       errno_text(err));
        }
        return fsync_dir(config_dir_);
    }

    Result<void> remove() override {
        const fs::path path = key_file_path(config_dir_);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return Err("Cannot remove the data protection key file " + path.string() + ": " +
                       errno_text(errno));
        }
        return Ok();
    }

  private:
    fs::path config_dir_;
};

Result<std::optional<std::string>> read_home_record(const fs::path& config_dir) {
    const fs::path path = key_home_record_path(config_dir);
    auto data = read_small_file(path, 256, "data protection key record");
    if (!data.ok() || !data.value()) return data;
    std::string& text = *data.value();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.empty() || text.size() > 128) {
        return Err("The data protection key record " + path.string() + " is damaged");
    }
    return data;
}

Result<void> write_home_record(const fs::path& config_dir, const std::string& home) {
    VEYO_TRY(create_private_dirs(config_dir));
    const fs::path path = key_home_record_path(config_dir);
    const std::string line = home + "\n";
    auto temp = write_private_temp(path, line.data(), line.size());
    if (!temp.ok()) return std::move(temp).take_error();
    if (::rename(temp->c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp->c_str());
        return Err("Cannot write the data protection key record " + path.string() + ": " +
                   errno_text(err));
    }
    return fsync_dir(config_dir);
}

// Moves the key from homes[from] into the most preferred home that takes it. Best effort:
// the key stays where it is unless the new home verifiably holds it and is recorded.
void move_to_preferred_home(const fs::path& config_dir, const std::vector<KeyHome*>& homes,
                            std::size_t from, const UserKey& key) {
    for (std::size_t i = 0; i < from; ++i) {
        KeyHome* home = homes[i];
        auto existing = home->load();
        if (!existing.ok()) continue;
        if (existing.value()) {
            // Another key there belongs to someone else's history: leave both alone.
            if (!(*existing.value() == key)) continue;
        } else {
            if (!home->store(key).ok()) continue;
            auto back = home->load();
            if (!back.ok() || !back.value() || !(*back.value() == key)) continue;
        }
        if (!write_home_record(config_dir, home->name()).ok()) return;
        (void)homes[from]->remove();
        return;
    }
}

}  // namespace

UserKey::~UserKey() {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

bool UserKey::operator==(const UserKey& other) const {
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
    if (!key.ok()) return make_unavailable_protector(key.error());
    return make_aes_gcm_protector(key.value());
}

std::shared_ptr<DataProtector> make_unavailable_protector(std::string reason) {
    return std::make_shared<UnavailableProtector>(std::move(reason));
}

Result<fs::path> user_config_dir(std::string_view app_identifier) {
    if (app_identifier.empty() || app_identifier.find('/') != std::string_view::npos ||
        app_identifier == "." || app_identifier == "..") {
        return Err("Invalid application identifier for the config folder");
    }
    fs::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = fs::path(home) / ".config";
    } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0]) {
        base = fs::path(pw->pw_dir) / ".config";
    } else {
        return Err("Cannot find the user's config folder: HOME is not set");
    }
    return base / fs::path(std::string(app_identifier));
}

fs::path key_file_path(const fs::path& config_dir) {
    return config_dir / "data-protection.key";
}

std::unique_ptr<KeyHome> make_key_file_home(fs::path config_dir) {
    return std::make_unique<KeyFileHome>(std::move(config_dir));
}

fs::path key_home_record_path(const fs::path& config_dir) {
    return config_dir / "data-protection-home";
}

Result<UserKey> find_or_make_user_key(const fs::path& config_dir,
                                      const std::vector<KeyHome*>& homes) {
    auto record = read_home_record(config_dir);
    if (!record.ok()) return std::move(record).take_error();

    if (record.value()) {
        const std::string& name = *record.value();
        const auto it = std::find_if(homes.begin(), homes.end(),
                                     [&](KeyHome* home) { return home->name() == name; });
        if (it == homes.end()) {
            return Err("The data protection key is kept in \"" + name +
                       "\", which this program cannot reach");
        }
        auto key = (*it)->load();
        if (!key.ok()) {
            return Err("Cannot read the data protection key from its home \"" + name +
                       "\": " + key.error());
        }
        if (!key.value()) {
            return Err("The data protection key is missing from its home \"" + name +
                       "\"; no new key is made so that values sealed under it stay readable");
        }
        move_to_preferred_home(config_dir, homes,
                               static_cast<std::size_t>(std::distance(homes.begin(), it)),
                               *key.value());
        return *key.value();
    }

    // No record: adopt a key a home already holds before ever making one.
    std::vector<bool> answered(homes.size(), false);
    for (std::size_t i = 0; i < homes.size(); ++i) {
        auto key = homes[i]->load();
        if (!key.ok()) continue;
        answered[i] = true;
        if (key.value()) {
            VEYO_TRY(write_home_record(config_dir, homes[i]->name()));
            return *key.value();
        }
    }

    auto fresh = make_random_user_key();
    if (!fresh.ok()) return fresh;
    std::string failures;
    for (std::size_t i = 0; i < homes.size(); ++i) {
        if (!answered[i]) continue;
        auto stored = homes[i]->store(fresh.value());
        if (!stored.ok()) {
            failures += (failures.empty() ? "" : "; ") + stored.error();
            continue;
        }
        VEYO_TRY(write_home_record(config_dir, homes[i]->name()));
        return fresh;
    }
    return Err("Cannot store a new data protection key" +
               (failures.empty() ? std::string(": no key home answers") : ": " + failures));
}

std::shared_ptr<DataProtector> open_user_data_protector(const fs::path& config_dir,
                                                        const std::vector<KeyHome*>& homes) {
    auto key = find_or_make_user_key(config_dir, homes);
    if (!key.ok()) return make_unavailable_protector(key.error());
    return make_aes_gcm_protector(key.value());
}

std::shared_ptr<DataProtector> open_app_data_protector(
    std::string_view app_identifier, const std::vector<KeyHome*>& preferred_homes) {
    auto config_dir = user_config_dir(app_identifier);
    if (!config_dir.ok()) return make_unavailable_protector(config_dir.error());
    auto key_file = make_key_file_home(config_dir.value());
    std::vector<KeyHome*> homes = preferred_homes;
    homes.push_back(key_file.get());
    return open_user_data_protector(config_dir.value(), homes);
}

}  // namespace veyo::platform
