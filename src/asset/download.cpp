/*
 * Downloads the assets named by a lesson's manifest, checks them by SHA-256 and registers the
 * finished files. A Run drives one lesson in sequence: it loads the manifest, drops the lesson's
 * bin folder and old registrations, then handles the assets one after another. A file whose digest
 * already matches is reused; otherwise fetch streams the body into a temporary file, hashing as it
 * goes, and renames it once the digest fits. The cancel flag is polled between steps and handed to
 * the HTTP client. Progress events carry the Run's own counters.
 */
#include "asset/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <utility>

#include "asset/sha256.h"
#include "lesson/lesson_assets.h"
#include "lesson/storage.h"
#include "platform/http_client.h"
#include "veyo/build_config.h"

namespace veyo::asset {

namespace fs = std::filesystem;

namespace {

std::string os_error(int code) {
    return std::system_category().message(code);
}

// Writeback of a temporary file is started every this many bytes, so that the fsync
// before the rename finds little left to write.
constexpr std::uint64_t kWritebackStep = 8 * 1024 * 1024;

// The temporary file of one fetch; closed (not removed) when it goes out of scope.
struct TempFile {
    int fd = -1;
    std::uint64_t written = 0;
    std::uint64_t flushed = 0;
    ~TempFile() { close_quietly(); }
    void close_quietly() {
        // Resetting fd makes a second call harmless, and the destructor does make one after a
        // cancelled fetch. Closing the same number twice could hit a descriptor that another
        // thread has opened since.
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// write may take only part of the buffer: if 4 of 10 bytes go out, the loop goes on with the other
// 6. EINTR means nothing was written, so the same bytes are tried again.
Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err(os_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return Ok();
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

bool exists_following(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::status(path, ec));
}

// The test subtracts because a + b could wrap: with b = 5, an a above max - 5 yields max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

// An empty asset counts as 1, so it still moves the bar and the total cannot be 0 when there are
// entries.
std::uint64_t weight(const lesson::AssetEntry& entry) {
    return std::max<std::uint64_t>(1, entry.asset.size_bytes);
}

class Run {
  public:
    Run(const DownloadContext& context, const std::string& lesson_id)
        : ctx_(context), lesson_id_(lesson_id) {}

    Result<DownloadAssetsReply> go();

  private:
    bool cancelled() const { return ctx_.cancel != nullptr && ctx_.cancel->load(); }
    Error cancel_error() const { return Err(std::string(kDownloadCancelled)); }

    // Takes the counters as they stand at the call, so go() raises count_ before it announces a
    // finished asset.
    void emit(std::uint8_t progress, std::string_view phase,
              std::optional<std::string> current_asset) {
        if (!ctx_.emit) return;
        DownloadProgress event;
        event.lesson_id = lesson_id_;
        event.progress = progress;
        event.phase = std::string(phase);
        event.current_asset = std::move(current_asset);
        event.downloaded_assets = count_;
        event.total_assets = total_;
        ctx_.emit(event);
    }

    Result<void> fetch(const lesson::AssetEntry& entry, const fs::path& final_path,
                       const std::string& expected);
    Result<void> register_file(const lesson::AssetEntry& entry, const fs::path& final_path);

    const DownloadContext& ctx_;
    const std::string& lesson_id_;
    std::uint64_t total_ = 0;
    std::uint64_t count_ = 0;
};

Result<DownloadAssetsReply> Run::go() {
    if (cancelled()) return cancel_error();
    auto payload = ctx_.load_manifest(lesson_id_);
    if (!payload) return std::move(payload).take_error();

    auto bin = lesson::build_lesson_bin_dir(ctx_.storage_root, lesson_id_);
    if (!bin) return std::move(bin).take_error();
    {
        std::error_code ec;
        // symlink_status looks at the link itself, so a dangling link is removed too; remove_all
        // deletes a link without entering its target.
        if (fs::exists(fs::symlink_status(*bin, ec))) {
            fs::remove_all(*bin, ec);
            if (ec) return Err(ec.message());
        }
    }
    // Reused files lose their registration here as well, which is why the loop registers each
    // asset whether it was fetched or not.
    VEYO_TRY(lesson::unregister_lesson_assets(*ctx_.registry, lesson_id_));

    const std::vector<lesson::AssetEntry> entries = lesson::collect_payload_assets(*payload);
    total_ = entries.size();
    DownloadAssetsReply reply;
    reply.lesson_id = lesson_id_;
    reply.total_assets = total_;
    if (entries.empty()) {
        if (cancelled()) return cancel_error();
        emit(100, "complete", std::nullopt);
        reply.already_cached = true;
        return reply;
    }

    std::uint64_t bytes_total = 0;
    for (const auto& e : entries)
        bytes_total = saturating_add(bytes_total, weight(e));
    std::uint64_t bytes_done = 0;
    bool all_reused = true;

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (cancelled()) return cancel_error();
        emit(download_progress_percent(bytes_done, bytes_total), "preparing", entry.asset_id);

        auto final_path =
            lesson::build_asset_file_path(ctx_.storage_root, lesson_id_, entry.asset_id);
        if (!final_path) return std::move(final_path).take_error();
        if (cancelled()) return cancel_error();
        {
            std::error_code ec;
            fs::create_directories(final_path->parent_path(), ec);
            if (ec) return Err(ec.message());
        }
        const std::string expected = normalize_expected_sha256(entry.asset.ciphertext_sha256);

        bool reused = false;
        // Presence alone does not allow reuse: the whole file is hashed and must match the
        // manifest. A file that cannot be hashed ends the download instead of being fetched again.
        if (exists_following(*final_path)) {
            auto digest = sha256_file_hex(*final_path);
            if (!digest) return std::move(digest).take_error();
            reused = *digest == expected;
        }
        if (!reused) {
            VEYO_TRY(fetch(entry, *final_path, expected));
            all_reused = false;
        }
        VEYO_TRY(register_file(entry, *final_path));

        // Counts reused files too, so downloaded_assets equals the total after a full run;
        // already_cached tells whether a fetch was needed.
        ++count_;
        bytes_done = saturating_add(bytes_done, weight(entry));
        if (cancelled()) return cancel_error();
        // The last asset's event already says complete and carries its id; a second complete event
        // without an id follows after the loop.
        emit(download_progress_percent(bytes_done, bytes_total),
             i + 1 == entries.size() ? "complete" : "assets", entry.asset_id);
    }

    if (cancelled()) return cancel_error();
    emit(100, "complete", std::nullopt);
    reply.downloaded_assets = count_;
    reply.already_cached = all_reused;
    return reply;
}

Result<void> Run::fetch(const lesson::AssetEntry& entry, const fs::path& final_path,
                        const std::string& expected) {
    fs::path temp_path = final_path;
    // += extends the file name (x becomes x.tmp) and keeps the folder, so the later rename stays
    // within one file system.
    temp_path += ".tmp";
    // An old file at this point has failed the digest test. It goes before the transfer, so that a
    // failed fetch does not leave it under the final name.
    remove_quietly(final_path);
    remove_quietly(temp_path);

    if (auto available = platform::http_client_available(); !available)
        return Err("HTTP client build failed: " + available.error());

    platform::HttpRequest request;
    request.url = entry.asset.download_url;
    request.user_agent = download_user_agent();
    request.max_redirects = ctx_.client.max_redirects;
    request.connect_timeout = ctx_.client.connect_timeout;
    request.total_timeout = ctx_.client.request_timeout;
    request.cancel = ctx_.cancel;

    TempFile temp;
    Sha256 hash;
    platform::HttpSink sink;
    // The status is judged before the temporary file exists.
    sink.on_head = [&](const platform::HttpResponseHead& head) -> Result<void> {
        if (head.status < 200 || head.status > 299)
            return Err("Download HTTP " + platform::http_status_text(head.status) + " for " +
                       entry.asset_id);
        if (cancelled()) return cancel_error();
        // O_TRUNC empties a leftover that the quiet removal could not delete, and O_CLOEXEC keeps
        // the descriptor out of programs started meanwhile.
        temp.fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (temp.fd < 0) return Err(os_error(errno));
        return Ok();
    };
    sink.on_body = [&](std::string_view piece) -> Result<void> {
        hash.update(piece);
        VEYO_TRY(write_all(temp.fd, piece));
        temp.written += piece.size();
        // With 3 MiB pieces the third brings the gap to 9 MiB and starts writeback for those 9;
        // the count then begins again from there.
        if (temp.written - temp.flushed >= kWritebackStep) {
            // A hint only: the fsync below is what counts.
            (void)::sync_file_range(temp.fd, static_cast<off_t>(temp.flushed),
                                    static_cast<off_t>(temp.written - temp.flushed),
                                    SYNC_FILE_RANGE_WRITE);
            temp.flushed = temp.written;
        }
        return Ok();
    };

    const platform::HttpOutcome outcome = platform::http_perform(request, sink);
    // Cancellation outranks the outcome: even a finished transfer is discarded if the flag is set
    // by now.
    if (cancelled() || outcome.error == platform::HttpErrorKind::kCancelled) {
        temp.close_quietly();
        remove_quietly(temp_path);
        return cancel_error();
    }
    // These error returns leave the closed partial file behind; the next fetch of the asset
    // removes it before it starts.
    switch (outcome.error) {
        case platform::HttpErrorKind::kNone:
            break;
        case platform::HttpErrorKind::kRequest:
            return Err("Download GET failed: " + outcome.message);
        case platform::HttpErrorKind::kBody:
            return Err("Download stream error: " + outcome.message);
        case platform::HttpErrorKind::kSink:
        case platform::HttpErrorKind::kCancelled:
            return Err(outcome.message);
    }

    // On disk before it takes its final name: the offline check tests presence only, so
    // a file torn by a crash must never carry the final name.
    if (::fsync(temp.fd) != 0) return Err(os_error(errno));
    // The descriptor leaves TempFile before the close, because a failing close must be reported
    // and must not be repeated by the destructor: Linux frees the number even then.
    const int fd = temp.fd;
    temp.fd = -1;
    if (::close(fd) != 0) return Err(os_error(errno));

    if (hash.finish_hex() != expected) {
        remove_quietly(temp_path);
        return Err("Downloaded asset SHA-256 mismatch for " + entry.asset_id);
    }
    // Last point to stop without a result; after the rename the file stays, and a later run can
    // reuse it.
    if (cancelled()) {
        remove_quietly(temp_path);
        return cancel_error();
    }
    std::error_code ec;
    fs::rename(temp_path, final_path, ec);
    if (ec) return Err(ec.message());
    return Ok();
}

Result<void> Run::register_file(const lesson::AssetEntry& entry, const fs::path& final_path) {
    if (cancelled()) return cancel_error();
    lesson::RegisteredAsset registered;
    registered.file_path = final_path;
    registered.lesson_id = lesson_id_;
    registered.asset_id = entry.asset_id;
    registered.content_type = entry.asset.content_type;
    registered.size_bytes = entry.asset.size_bytes;
    return lesson::register_asset(*ctx_.registry, std::move(registered));
}

}  // namespace

nlohmann::ordered_json encode_download_progress(const DownloadProgress& progress) {
    nlohmann::ordered_json out;
    out["lessonId"] = progress.lesson_id;
    // A uint8_t is stored as a JSON number, not as a character.
    out["progress"] = progress.progress;
    out["phase"] = progress.phase;
    out["currentAsset"] = progress.current_asset ? nlohmann::ordered_json(*progress.current_asset)
                                                 : nlohmann::ordered_json(nullptr);
    out["downloadedAssets"] = progress.downloaded_assets;
    out["totalAssets"] = progress.total_assets;
    return out;
}

nlohmann::ordered_json encode_download_assets_reply(const DownloadAssetsReply& reply) {
    nlohmann::ordered_json out;
    out["lessonId"] = reply.lesson_id;
    out["downloadedAssets"] = reply.downloaded_assets;
    out["totalAssets"] = reply.total_assets;
    out["alreadyCached"] = reply.already_cached;
    return out;
}

// The first 5 points are given at once and the bytes share the other 95: 50 of 200 gives 23.75,
// cut to 23, plus 5 is 28; 0 gives 5 and 200 gives 100. The limits keep both casts in range if
// done should exceed total.
std::uint8_t download_progress_percent(std::uint64_t bytes_done, std::uint64_t bytes_total) {
    if (bytes_total == 0) return 100;
    double share = static_cast<double>(bytes_done) / static_cast<double>(bytes_total) * 95.0;
    share = std::clamp(share, 0.0, 4294967295.0);
    const std::uint64_t percent = static_cast<std::uint64_t>(share) + 5;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(percent, 100));
}

std::string download_user_agent() {
    return std::string("OrvaneVEYO-Desktop/0.1.0 (") + build_config::kShellName + ")";
}

Result<DownloadAssetsReply> download_lesson_assets(const DownloadContext& context,
                                                   const std::string& lesson_id) {
    // go() uses these two without a test of its own, while emit and cancel may be left empty. The
    // Run holds references to both parameters and ends with the return statement, so they stay
    // valid throughout.
    if (context.registry == nullptr || !context.load_manifest)
        return Err("download context is incomplete");
    return Run(context, lesson_id).go();
}

}  // namespace veyo::asset
