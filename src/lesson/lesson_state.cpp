/*
 * Decides who may work on a lesson at a time, and removes stored lessons that are found
 * incomplete. Downloads, status checks and clears share one mutex, one condition variable and the
 * maps of held and waiting slots, and a lease frees its slot when it is destroyed. A status check
 * compares the files on disk with the manifest and purges the lesson if one is missing, unless a
 * download is under way. Start-up prepares the folders first, then opens the database, then checks
 * the lessons it lists.
 */
#include "lesson/lesson_state.h"

#include <algorithm>

#include "common/private_files.h"
#include "lesson/stored_manifest.h"

namespace veyo::lesson {

namespace fs = std::filesystem;

// --- Lesson slots -------------------------------------------------------------------------

LessonLease::LessonLease(LessonState* state, std::string lesson_id,
                         std::shared_ptr<LessonSlot> slot)
    : state_(state), lesson_id_(std::move(lesson_id)), slot_(std::move(slot)) {}

// The source must end up without a slot, or its destructor would free the lesson that the new
// lease holds.
LessonLease::LessonLease(LessonLease&& other) noexcept
    : state_(other.state_), lesson_id_(std::move(other.lesson_id_)), slot_(std::move(other.slot_)) {
    other.slot_.reset();
}

LessonLease& LessonLease::operator=(LessonLease&& other) noexcept {
    if (this != &other) {
        // Frees the lesson held so far; otherwise its slot would stay in the map and block that
        // lesson for good.
        release();
        state_ = other.state_;
        lesson_id_ = std::move(other.lesson_id_);
        slot_ = std::move(other.slot_);
        other.slot_.reset();
    }
    return *this;
}

LessonLease::~LessonLease() {
    release();
}

// Does nothing for an empty lease, so it can run again after a move or an earlier release.
void LessonLease::release() {
    if (!slot_) return;
    LessonSlots& slots = state_->lesson_slots;
    {
        std::lock_guard<std::mutex> lock(slots.mutex);
        auto it = slots.held.find(lesson_id_);
        // A download cancelled before its turn has a lease but was never entered here, and another
        // slot may hold the same lesson. Comparing the slots keeps such a lease from freeing
        // someone else's hold.
        if (it != slots.held.end() && it->second == slot_) slots.held.erase(it);
    }
    // Downloads, checks and clears wait on this one condition variable for different things, so
    // waking a single thread could pick one that still cannot go on.
    slots.released.notify_all();
    slot_.reset();
}

// Blocks until the lesson is free and this caller is first in line, or until it is cancelled. The
// lease carries a slot in either case, so the slot's cancel flag, not the lease, tells whether the
// download may go ahead.
LessonLease begin_lesson_download(LessonState& state, std::string_view lesson_id) {
    LessonSlots& slots = state.lesson_slots;
    std::string id(lesson_id);
    auto slot = std::make_shared<LessonSlot>(LessonSlot::Holder::Download);
    std::unique_lock<std::mutex> lock(slots.mutex);
    if (slots.closed) {
        // After the close, a download gets a slot that is already cancelled and never joins the
        // queue.
        slot->cancel.store(true);
        return LessonLease(&state, std::move(id), std::move(slot));
    }
    slots.waiting[id].push_back(slot);
    slots.released.wait(lock, [&] {
        // Tested first, so that a cancelled download leaves the queue even while the lesson is
        // held or a clear is going on.
        if (slot->cancel.load()) return true;
        return slots.clearing == 0 && !slots.held.contains(id) && slots.waiting[id].front() == slot;
    });
    auto& queue = slots.waiting[id];
    // A cancelled download may leave from the middle of the queue, so its slot is searched for
    // rather than taken from the front.
    queue.erase(std::find(queue.begin(), queue.end(), slot));
    // An empty queue must not stay behind: the mere presence of the key tells a status check that
    // a download is waiting.
    if (queue.empty()) slots.waiting.erase(id);
    if (slot->cancel.load()) {
        // It never held the lesson; the next in line may now be first.
        lock.unlock();
        slots.released.notify_all();
        return LessonLease(&state, std::move(id), std::move(slot));
    }
    // The mutex has been held since the wait ended, so no other thread can have taken the lesson
    // in between.
    slots.held.emplace(id, slot);
    return LessonLease(&state, std::move(id), std::move(slot));
}

namespace {

// Holds the lesson for a status check; an empty lease when its download runs or waits for
// its turn. Another check of the same lesson is short, so it is waited for, as is a clear.
LessonLease hold_for_status_check(LessonState& state, std::string_view lesson_id) {
    LessonSlots& slots = state.lesson_slots;
    std::string id(lesson_id);
    std::unique_lock<std::mutex> lock(slots.mutex);
    // Everything is looked at afresh after each wake-up, because a download may have joined the
    // queue or taken the lesson in the meantime.
    for (;;) {
        if (slots.waiting.contains(id)) return LessonLease();
        auto it = slots.held.find(id);
        if (it != slots.held.end() && it->second->holder == LessonSlot::Holder::Download)
            return LessonLease();
        if (it == slots.held.end() && slots.clearing == 0) break;
        slots.released.wait(lock);
    }
    auto slot = std::make_shared<LessonSlot>(LessonSlot::Holder::StatusCheck);
    slots.held.emplace(id, slot);
    return LessonLease(&state, std::move(id), std::move(slot));
}

// Sets the flag of every download, running or waiting; returns the running ones. Under
// the slots' lock.
std::vector<std::shared_ptr<LessonSlot>> cancel_every_download(LessonSlots& slots) {
    std::vector<std::shared_ptr<LessonSlot>> running;
    for (auto& [id, slot] : slots.held) {
        if (slot->holder != LessonSlot::Holder::Download) continue;
        slot->cancel.store(true);
        running.push_back(slot);
    }
    for (auto& [id, queue] : slots.waiting) {
        for (auto& slot : queue)
            slot->cancel.store(true);
    }
    return running;
}

}  // namespace

// A download still waiting for its turn counts as running; a status check that holds the lesson
// does not.
bool is_lesson_download_running(LessonState& state, std::string_view lesson_id) {
    std::lock_guard<std::mutex> lock(state.lesson_slots.mutex);
    const std::string id(lesson_id);
    if (state.lesson_slots.waiting.contains(id)) return true;
    auto it = state.lesson_slots.held.find(id);
    return it != state.lesson_slots.held.end() &&
           it->second->holder == LessonSlot::Holder::Download;
}

// Reaches only the download that holds the lesson; those queued behind it keep their places. The
// flag stops nothing by itself: the lesson becomes free when the download's lease is released.
void cancel_lesson_download(LessonState& state, std::string_view lesson_id) {
    std::lock_guard<std::mutex> lock(state.lesson_slots.mutex);
    auto it = state.lesson_slots.held.find(std::string(lesson_id));
    if (it != state.lesson_slots.held.end() && it->second->holder == LessonSlot::Holder::Download) {
        it->second->cancel.store(true);
    }
}

// True once the downloads that were running at the call have let go, false if max_wait runs out
// first. Downloads begun later are not waited for.
bool cancel_all_downloads(LessonState& state, std::chrono::milliseconds max_wait) {
    LessonSlots& slots = state.lesson_slots;
    std::unique_lock<std::mutex> lock(slots.mutex);
    // Holding these pointers keeps the slots alive, so a newer slot cannot turn up at the same
    // address and be taken for one of them.
    const auto running = cancel_every_download(slots);
    // The waiting ones leave at once.
    slots.released.notify_all();
    auto all_gone = [&] {
        for (const auto& slot : running) {
            // A released slot is dropped from the map; only ours can still be there.
            for (const auto& [id, held] : slots.held) {
                // Compared by slot and not by lesson id, since a new download may already hold the
                // same lesson.
                if (held == slot) return false;
            }
        }
        return true;
    };
    return slots.released.wait_for(lock, max_wait, all_gone);
}

void close_lesson_downloads(LessonState& state) {
    LessonSlots& slots = state.lesson_slots;
    {
        std::lock_guard<std::mutex> lock(slots.mutex);
        // Set under the same lock that guards the maps: a download is either already in them and
        // gets cancelled below, or it arrives later and sees the flag.
        slots.closed = true;
        (void)cancel_every_download(slots);
    }
    slots.released.notify_all();
}

OfflineClear::OfflineClear(LessonState& state, std::chrono::milliseconds max_wait) : state_(state) {
    LessonSlots& slots = state.lesson_slots;
    std::unique_lock<std::mutex> lock(slots.mutex);
    // A count rather than a flag, so that with overlapping clears new downloads and checks stay
    // out until the last one ends. It goes up before the wait, or the lessons just freed could be
    // taken again.
    ++slots.clearing;
    (void)cancel_every_download(slots);
    slots.released.notify_all();
    // Cancelled downloads and checks already under way (short, and never cancelled) let go
    // before anything is removed; a download that does not is waited for only so long.
    (void)slots.released.wait_for(lock, max_wait, [&] { return slots.held.empty(); });
}

// Lets waiting downloads and checks go on, so the object has to live until the removal is
// finished.
OfflineClear::~OfflineClear() {
    {
        std::lock_guard<std::mutex> lock(state_.lesson_slots.mutex);
        --state_.lesson_slots.clearing;
    }
    state_.lesson_slots.released.notify_all();
}

// --- Payload cache ------------------------------------------------------------------------

Result<std::shared_ptr<const ManifestPayload>> get_manifest_payload(LessonState& state,
                                                                    std::string_view lesson_id) {
    using Out = Result<std::shared_ptr<const ManifestPayload>>;
    // One lock covers the whole cache, so a load for one lesson also holds up lookups of the
    // others.
    return state.payload_cache.entries.with([&](auto& map) -> Out {
        std::string key(lesson_id);
        if (auto it = map.find(key); it != map.end()) return it->second;
        // Still under the cache lock: a second caller for this lesson finds the entry.
        auto loaded = load_manifest_payload(*state.db, lesson_id);
        // A failed load leaves no entry, so the next call tries again.
        if (!loaded) return std::move(loaded).take_error();
        // Shared and const: callers use the same object, and one that is evicted lives on until
        // its last holder drops it.
        auto shared = std::make_shared<const ManifestPayload>(std::move(*loaded));
        map.emplace(std::move(key), shared);
        return shared;
    });
}

void evict_payload(LessonState& state, std::string_view lesson_id) {
    state.payload_cache.entries.with_unless_poisoned(
        [&](auto& map) { map.erase(std::string(lesson_id)); });
}

void clear_payload_cache(LessonState& state) {
    state.payload_cache.entries.with_unless_poisoned([](auto& map) { map.clear(); });
}

// --- Offline status -----------------------------------------------------------------------

namespace {

// Folder, registrations, cached payload, then the row; only the row's deletion can fail
// the purge, and what was done before it stays done.
Result<void> purge_lesson(LessonState& state, std::string_view lesson_id) {
    // A refused id has no folder: no file-system call is made for it.
    if (auto dir = build_lesson_dir(state.storage_root, lesson_id)) {
        // With an error code these calls report failure without throwing, and the code is not
        // looked at: a folder that cannot be removed does not stop the purge.
        std::error_code ec;
        if (fs::exists(fs::status(*dir, ec))) fs::remove_all(*dir, ec);
    }
    (void)unregister_lesson_assets(state.asset_registry, lesson_id);
    evict_payload(state, lesson_id);
    // The row goes last, so that if its deletion fails the lesson is still listed, and a later
    // check finds its files missing and purges it again.
    return delete_manifest(*state.db, lesson_id);
}

}  // namespace

Result<LessonOfflineStatus> check_lesson_offline_status(LessonState& state,
                                                        std::string_view lesson_id) {
    // Kept until the function returns, purge included, so that no download can start writing files
    // while they are counted or removed.
    LessonLease lease = hold_for_status_check(state, lesson_id);
    // An empty lease means that a download holds the lesson or is in line for it. The check then
    // goes on without a hold and may only read.
    const bool download_running = !lease;

    auto stored = has_stored_manifest(*state.db, lesson_id);
    if (!stored) return std::move(stored).take_error();
    if (!*stored) return LessonOfflineStatus{};

    // Loaded without going through the payload cache, so checking many lessons at start-up does
    // not fill it.
    auto payload = load_manifest_payload(*state.db, lesson_id);
    if (!payload) return std::move(payload).take_error();
    const std::vector<AssetEntry> entries = collect_payload_assets(*payload);
    const std::uint64_t total = entries.size();
    std::uint64_t present = 0;
    for (const auto& entry : entries) {
        if (has_asset_file(state.storage_root, lesson_id, entry.asset_id)) ++present;
    }

    // Files a running download has not written yet are no reason to purge.
    if (download_running) return LessonOfflineStatus{present, true, total, true};
    // A lesson without files passes as 0 of 0. With 4 of 5 files present it falls through, is
    // purged and reports 0 of 5, not stored.
    if (present >= total) return LessonOfflineStatus{present, true, total, false};

    VEYO_TRY(purge_lesson(state, lesson_id));
    return LessonOfflineStatus{0, false, total, false};
}

nlohmann::ordered_json offline_status_reply(std::string_view lesson_id,
                                            const LessonOfflineStatus& status) {
    // An ordered object keeps its keys in the order they are added below.
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["lessonId"] = std::string(lesson_id);
    reply["manifestStored"] = status.manifest_stored;
    reply["assetsReady"] = status.assets_ready();
    reply["downloadedAssets"] = status.downloaded_assets;
    reply["totalAssets"] = status.total_assets;
    return reply;
}

std::string encode_offline_status_reply(std::string_view lesson_id,
                                        const LessonOfflineStatus& status) {
    // -1 puts the reply on one line. The replace handler turns ill-formed UTF-8 in the lesson id
    // into U+FFFD, where the default handler would throw.
    return offline_status_reply(lesson_id, status)
        .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<std::shared_ptr<const ManifestPayload>> get_stored_lesson_manifest(
    LessonState& state, std::string_view lesson_id) {
    // The check comes before the cache is read, because it may purge the lesson and evict its
    // payload; a cached payload alone does not show that the files are still there.
    auto status = check_lesson_offline_status(state, lesson_id);
    if (!status) return std::move(status).take_error();
    // While a download runs or waits, the answer is the same as for a lesson that is not stored.
    if (!status->manifest_stored || status->download_running) {
        return Err(std::string(kManifestNotStored));
    }
    return get_manifest_payload(state, lesson_id);
}

// --- Building the state -------------------------------------------------------------------

Result<LessonFolders> prepare_lesson_state(const StateFolders& folders, const RenameFn& rename) {
    if (!folders.app_dir) return Err("App data dir error: " + folders.app_dir.error());
    const fs::path app_dir = *folders.app_dir;

    auto storage_root = prepare_lesson_storage(folders.documents_dir);
    if (!storage_root) return std::move(storage_root).take_error();
    VEYO_TRY(migrate_legacy_lessons(app_dir, *storage_root, rename));
    // Made here (0700), not earlier, so a start that fails before leaves no folder.
    VEYO_TRY(create_private_dirs(app_dir));
    set_webview_caches_aside(app_dir);
    return LessonFolders{app_dir, *storage_root};
}

Result<std::shared_ptr<LessonState>> open_lesson_state(
    const LessonFolders& folders, std::shared_ptr<const platform::DataProtector> protector) {
    auto db = open_manifest_db(folders.app_dir, std::move(protector));
    // Done before the database result is looked at, so the trash is cleared even when opening
    // failed.
    remove_webview_trash(folders.app_dir);
    if (!db) return std::move(db).take_error();
    (void)compact_manifest_db(**db);

    auto state = std::make_shared<LessonState>();
    state->app_dir = folders.app_dir;
    state->storage_root = folders.storage_root;
    state->db = std::move(*db);

    // An incomplete lesson never survives a restart.
    if (auto ids = list_manifest_ids(*state->db)) {
        for (const auto& id : *ids)
            (void)check_lesson_offline_status(*state, id);
    }
    return state;
}

Result<std::shared_ptr<LessonState>> init_lesson_state(
    const StateFolders& folders, std::shared_ptr<const platform::DataProtector> protector,
    const RenameFn& rename) {
    // The folders have to be ready before the database is opened in one of them; if preparing them
    // fails, the database is never touched.
    auto prepared = prepare_lesson_state(folders, rename);
    if (!prepared) return std::move(prepared).take_error();
    return open_lesson_state(*prepared, std::move(protector));
}

}  // namespace veyo::lesson
