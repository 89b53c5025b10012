/*
 * Finds, creates or relocates the user's key and wraps it in a DataProtector.
 * open_app_data_protector resolves the config folder, puts a key-file home behind the preferred
 * ones and goes through open_user_data_protector to find_or_make_user_key, which reads the home
 * record first and then loads, adopts or stores a key through the KeyHome interface. Key file and
 * record are both written as a flushed temporary file in the same folder, published by link or
 * rename, and followed by a folder flush. No state is kept in memory between calls, so the order
 * of store, record and remove decides what an interrupted run leaves behind.
 */
#include "platform/key_homes.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/private_files.h"
#include "platform/known_folders.h"

namespace veyo::platform {
namespace {

namespace fs = std::filesystem;

std::string errno_text(int err) {
    return std::strerror(err);
}

// Flushes the folder's entries, which fsync on a file does not promise to do; without it a name
// made by link or rename could be gone after a power loss.
Result<void> fsync_dir(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Err("Cannot open folder " + dir.string() + ": " + errno_text(errno));
    const bool ok = ::fsync(fd) == 0;
    // Saved before close(), which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (!ok) return Err("Cannot flush folder " + dir.string() + ": " + errno_text(err));
    return Ok();
}

// Loops because write() may take fewer bytes than asked: if 20 of 32 are taken, p moves on by 20
// and 12 remain. The error holds the system's text alone; the caller adds the path.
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
    // Eight random bytes become 16 hex digits (0xa7 gives "a7"), so two processes writing the same
    // target practically never pick the same temporary name.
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
    // Stays in the target's folder because link and rename cannot cross file systems.
    fs::path temp = target;
    temp += "." + suffix + ".tmp";
    // O_EXCL refuses a name that already exists, and the mode is given at creation so the file is
    // at no moment open to other users.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Err("Cannot write " + temp.string() + ": " + errno_text(errno));
    auto written = write_all(fd, data, size);
    // The bytes must be on disk before the caller publishes the file under its real name;
    // otherwise a crash could leave that name on an empty or partial file.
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
        // Absence is a normal result, kept apart from errors: callers may go on to make a key
        // after "none", but not after a failed read of the record.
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
            // An earlier pass may already have put key bytes into data.
            OPENSSL_cleanse(data.data(), data.size());
            return Err("Cannot read the " + std::string(what) + " " + path.string() + ": " +
                       errno_text(err));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        // Stops at the first read that passes the limit, so an oversized file is not loaded whole.
        // The result can then be longer than limit, and the caller has to check the size itself.
        if (data.size() > limit) break;
    }
    OPENSSL_cleanse(buf, sizeof buf);
    ::close(fd);
    return std::optional<std::string>{std::move(data)};
}

// Keeps the key as a raw file in config_dir_. It holds no open file or cached key, so each call
// sees the file as it is at that moment.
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
        // A short or long file is an error and not "no key", since reporting none would let the
        // lookup store a fresh key elsewhere.
        if (bytes.size() != kUserKeySize) {
            const std::size_t found = bytes.size();
            OPENSSL_cleanse(bytes.data(), bytes.size());
            return Err("The data protection key file " + path.string() + " is damaged (" +
                       std::to_string(found) + " bytes instead of " + std::to_string(kUserKeySize) +
                       ")");
        }
        UserKey key;
        std::memcpy(key.bytes.data(), bytes.data(), kUserKeySize);
        // The string's copy is wiped once the key has its own.
        OPENSSL_cleanse(bytes.data(), bytes.size());
        return std::optional<UserKey>{key};
    }

    Result<void> store(const UserKey& key) override {
        VEYO_TRY(create_private_dirs(config_dir_));
        const fs::path path = key_file_path(config_dir_);
        // The complete file is prepared first, so the final name never shows a half-written key.
        auto temp = write_private_temp(path, key.bytes.data(), key.bytes.size());
        if (!temp.ok()) return std::move(temp).take_error();
        // link() never replaces an existing file, unlike rename().
        const bool linked = ::link(temp->c_str(), path.c_str()) == 0;
        // Kept because the unlink() that follows may change errno. That unlink drops just the
        // temporary name; after a successful link the data lives on under path.
        const int err = errno;
        ::unlink(temp->c_str());
        if (!linked) {
            // Reached when another process stored its key first; that key stays untouched and this
            // one is not kept here.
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
        // A file that is already gone counts as removed, so the call can be repeated.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return Err("Cannot remove the data protection key file " + path.string() + ": " +
                       errno_text(errno));
        }
        return Ok();
    }

  private:
    fs::path config_dir_;
};

// Returns the recorded home name without its line end, so "key-file\n" gives "key-file"; none when
// no record exists.
Result<std::optional<std::string>> read_home_record(const fs::path& config_dir) {
    const fs::path path = key_home_record_path(config_dir);
    auto data = read_small_file(path, 256, "data protection key record");
    if (!data.ok() || !data.value()) return data;
    std::string& text = *data.value();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    // A blank or overlong record is an error, not "no record", which would start the search for a
    // home anew and could end in a second key.
    if (text.empty() || text.size() > 128) {
        return Err("The data protection key record " + path.string() + " is damaged");
    }
    return data;
}

// Unlike the key file, the record may be replaced: rename swaps it in one step, so a reader finds
// either the old name or the new one.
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
    // Only homes before the current one are tried: with from = 1 that is homes[0], and with from =
    // 0 nothing happens.
    for (std::size_t i = 0; i < from; ++i) {
        KeyHome* home = homes[i];
        auto existing = home->load();
        if (!existing.ok()) continue;
        // The same key already there means an earlier move stopped before the old copy was
        // removed; storing is skipped and the move goes on from the record.
        if (existing.value()) {
            // Another key there belongs to someone else's history: leave both alone.
            if (!(*existing.value() == key)) continue;
        } else {
            if (!home->store(key).ok()) continue;
            // Reads the key back, because a home's report of success alone is not enough to give
            // up the old copy.
            auto back = home->load();
            if (!back.ok() || !back.value() || !(*back.value() == key)) continue;
        }
        // Both homes hold the key at this point, so whichever name the record ends up with leads
        // to it. Removing the old copy first could leave the record naming an empty home.
        if (!write_home_record(config_dir, home->name()).ok()) return;
        (void)homes[from]->remove();
        return;
    }
}

}  // namespace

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
        // A recorded but unknown home ends the lookup; trying the other homes could bring up a
        // different key.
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
        // The outcome is not reported, as the key is already in hand and is returned whether or
        // not it moved.
        move_to_preferred_home(config_dir, homes,
                               static_cast<std::size_t>(std::distance(homes.begin(), it)),
                               *key.value());
        return *key.value();
    }

    // No record: adopt a key a home already holds before ever making one.
    std::vector<bool> answered(homes.size(), false);
    // Goes in order of preference, so the first home holding a key wins. A home that fails to load
    // stays unanswered and is passed over when a new key is stored below.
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
            // Collects the reasons as "first; second" for the final error, while the next home
            // gets its turn.
            failures += (failures.empty() ? "" : "; ") + stored.error();
            continue;
        }
        // If recording fails, the caller gets the error instead of the key; the stored key is
        // found and adopted by the next lookup.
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
    auto config_dir = resolve_config_dir(app_identifier, process_environment());
    if (!config_dir.ok()) return make_unavailable_protector(config_dir.error());
    // Owns the home for the length of this call; the list holds bare pointers. That is enough,
    // since the protector is made from the key and not from the homes.
    auto key_file = make_key_file_home(config_dir.value());
    std::vector<KeyHome*> homes = preferred_homes;
    homes.push_back(key_file.get());
    return open_user_data_protector(config_dir.value(), homes);
}

}  // namespace veyo::platform
