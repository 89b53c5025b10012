#pragma once

// The one shared state of the back end, built once at set-up and shared by every command,
// task and the offline content server until the process ends. Each map has its own lock;
// where two locks nest, the payload cache's comes before the DB lock, never after.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/locked.h"
#include "common/result.h"
#include "lesson/asset_registry.h"
#include "lesson/lesson_assets.h"
#include "lesson/manifest.h"
#include "lesson/storage.h"
#include "lesson/stream_tokens.h"
#include "manifest_db/manifest_db.h"

namespace veyo::lesson {

// Decoded manifests by lesson id. Callers keep their reference after an eviction.
struct PayloadCache {
    Locked<std::unordered_map<std::string, std::shared_ptr<const ManifestPayload>>> entries{
        "Payload cache"};
};

// Who holds a lesson's slot: its download, or an offline-status check that may purge it.
// Holding the slot keeps the other out, so a check never purges the folder and row that
// a running download works on, and a download never starts under a purge.
struct LessonSlot {
    enum class Holder { Download, StatusCheck };
    Holder holder;
    std::atomic<bool> cancel{false};
    explicit LessonSlot(Holder h) : holder(h) {}
};

struct LessonSlots {
    std::mutex mutex;
    std::condition_variable released;
    std::unordered_map<std::string, std::shared_ptr<LessonSlot>> held;
    // Downloads waiting for their lesson, oldest first. The slot goes to the first of them
    // before any status check: the manifest it is about to fetch is never purged under it.
    std::unordered_map<std::string, std::deque<std::shared_ptr<LessonSlot>>> waiting;
    // While a clear runs no slot is taken; once closed (the exit) every download that
    // begins is cancelled at once.
    unsigned clearing = 0;
    bool closed = false;
};

struct LessonState {
    std::filesystem::path app_dir;
    std::filesystem::path storage_root;
    std::shared_ptr<ManifestDb> db;
    AssetRegistry asset_registry;
    StreamTokenStore stream_tokens;
    PayloadCache payload_cache;
    std::atomic<std::uint16_t> video_port{0};
    LessonSlots lesson_slots;
};

// Holds one lesson's slot until dropped (or release()). Move-only.
class LessonLease {
  public:
    LessonLease() = default;
    LessonLease(LessonState* state, std::string lesson_id, std::shared_ptr<LessonSlot> slot);
    LessonLease(LessonLease&& other) noexcept;
    LessonLease& operator=(LessonLease&& other) noexcept;
    LessonLease(const LessonLease&) = delete;
    LessonLease& operator=(const LessonLease&) = delete;
    ~LessonLease();

    explicit operator bool() const { return slot_ != nullptr; }
    // Set once process_lesson_manifest or clear_all_offline_data asks the download to stop.
    bool cancelled() const { return slot_ && slot_->cancel.load(); }
    // The flag itself, for code that polls it without the lease (null on an empty lease).
    // Valid while the lease is held.
    const std::atomic<bool>* cancel_flag() const { return slot_ ? &slot_->cancel : nullptr; }
    const std::string& lesson_id() const { return lesson_id_; }
    void release();

  private:
    LessonState* state_ = nullptr;
    std::string lesson_id_;
    std::shared_ptr<LessonSlot> slot_;
};

// --- The download guard -------------------------------------------------------------------
// Waits until every earlier download of the lesson and any status check of it have let go
// (and no clear runs), then holds the lesson for a download. A download cancelled while it
// waits gets a lease that holds nothing and reads cancelled. Blocks: call it from the
// download's own thread, never from a worker that serves media.
LessonLease begin_lesson_download(LessonState& state, std::string_view lesson_id);
// True while a download of the lesson runs or waits for its turn.
bool is_lesson_download_running(LessonState& state, std::string_view lesson_id);
// Asks the lesson's running download, if any, to stop; does not wait. A download waiting
// for its turn is left alone: it will read the manifest stored last.
void cancel_lesson_download(LessonState& state, std::string_view lesson_id);
// Asks every download, running or waiting, to stop and waits until the running ones have
// let go or max_wait has passed; true when none is left running.
bool cancel_all_downloads(LessonState& state, std::chrono::milliseconds max_wait);
// The exit: cancels every download, running or waiting, and every one that begins later.
void close_lesson_downloads(LessonState& state);

// Held by clear_all_offline_data while it removes everything: every download begun so far,
// running or waiting, is cancelled, the downloads and status checks under way are waited
// for (at most max_wait), and until the clear lets go no download or status check takes
// a lesson.
class OfflineClear {
  public:
    OfflineClear(LessonState& state, std::chrono::milliseconds max_wait);
    OfflineClear(const OfflineClear&) = delete;
    OfflineClear& operator=(const OfflineClear&) = delete;
    ~OfflineClear();

  private:
    LessonState& state_;
};

// --- Building the state -------------------------------------------------------------------
struct StateFolders {
    Result<std::filesystem::path> app_dir;        // from the application data resolver
    Result<std::filesystem::path> documents_dir;  // from the Documents folder resolver
};

// Builds the state in start-up order: the storage directory and its README, the legacy
// migration, the web view's caches, manifests.db (creating app_dir 0700) and its
// compaction, then the offline-status pass that purges every incomplete stored lesson.
Result<std::shared_ptr<LessonState>> init_lesson_state(
    const StateFolders& folders, std::shared_ptr<const platform::DataProtector> protector,
    const RenameFn& rename = {});
// The same in two halves, for a start that lets the web view start between them. The
// first makes the folders (app_dir 0700 too), migrates the legacy lessons and moves the
// web view's old storage out of its way; the second opens and compacts the store, deletes
// that old storage for good and runs the offline-status pass.
struct LessonFolders {
    std::filesystem::path app_dir;
    std::filesystem::path storage_root;
};
Result<LessonFolders> prepare_lesson_state(const StateFolders& folders,
                                           const RenameFn& rename = {});
Result<std::shared_ptr<LessonState>> open_lesson_state(
    const LessonFolders& folders, std::shared_ptr<const platform::DataProtector> protector);

// --- Payload cache ------------------------------------------------------------------------
// The stored manifest, decoded once and then served from memory. Holds the cache lock
// while loading from the store (cache lock, then DB lock).
Result<std::shared_ptr<const ManifestPayload>> get_manifest_payload(LessonState& state,
                                                                    std::string_view lesson_id);
// Both do nothing on a poisoned cache lock.
void evict_payload(LessonState& state, std::string_view lesson_id);
void clear_payload_cache(LessonState& state);

// --- Offline status -----------------------------------------------------------------------
// Shapes: not stored {0,false,0}; complete {n,true,n}; purged {0,false,N}; and, while the
// lesson's download runs, {present,true,N} with download_running set (never purged).
struct LessonOfflineStatus {
    std::uint64_t downloaded_assets = 0;
    bool manifest_stored = false;
    std::uint64_t total_assets = 0;
    bool download_running = false;

    bool assets_ready() const {
        return manifest_stored && !download_running && downloaded_assets == total_assets;
    }
};

// Reads the stored manifest straight from the store and looks for every asset file; a
// stored lesson with a missing file is purged whole (folder, registrations, cached
// payload, row), unless its download is running.
Result<LessonOfflineStatus> check_lesson_offline_status(LessonState& state,
                                                        std::string_view lesson_id);

// The compact OfflineStatusReply: lessonId, manifestStored, assetsReady, downloadedAssets,
// totalAssets.
nlohmann::ordered_json offline_status_reply(std::string_view lesson_id,
                                            const LessonOfflineStatus& status);
std::string encode_offline_status_reply(std::string_view lesson_id,
                                        const LessonOfflineStatus& status);

// The stored manifest for get_stored_lesson_manifest: checks the lesson first (purging it
// when incomplete) and refuses with "Manifest not stored — please download first" when it
// is not stored or its download is still running.
Result<std::shared_ptr<const ManifestPayload>> get_stored_lesson_manifest(
    LessonState& state, std::string_view lesson_id);

inline constexpr std::string_view kManifestNotStored =
    "Manifest not stored — please download first";

}  // namespace veyo::lesson
