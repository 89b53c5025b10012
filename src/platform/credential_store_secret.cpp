// The credential store on the Secret Service (libsecret). Searches never ask to unlock
// and writes go only to an unlocked default collection, so no password dialog can ever
// appear; a locked keyring is reported as the store's error.
#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/credential_store.h"

namespace veyo::platform {
namespace {

// With DONT_MATCH_NAME a search compares just the service and username attributes, so items saved
// under another schema name match as well. The null name ends the attribute list.
const SecretSchema* schema() {
    static const SecretSchema s = {"org.freedesktop.Secret.Generic",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Takes ownership of error and frees it, so the caller must not use it afterwards. A null error
// gives the text without a detail part.
std::string take_error(GError* error, const char* what) {
    std::string text = std::string("Credential store: ") + what;
    if (error) {
        text += ": ";
        text += error->message;
        g_error_free(error);
    }
    return text;
}

// Cancels the calls made under it once the time-out has passed.
class Deadline {
  public:
    // The watcher starts in the body, once the mutex, the condition variable and the flag exist,
    // since it uses them at once. One Deadline spans a whole operation: with 3000 ms, a connect
    // that takes 2000 leaves 1000 for the calls after it.
    explicit Deadline(std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, timeout] {
            std::unique_lock lock(mutex_);
            // The predicate covers a destructor that ran before the wait began, as well as
            // spurious wake-ups. It is still false only when the time has really run out.
            if (!cv_.wait_for(lock, timeout, [this] { return done_; })) {
                g_cancellable_cancel(cancellable_);
            }
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        // Setting the flag ends the wait early, so a quick operation does not sit out its
        // time-out. The join must come before the unref, because the watcher may still be using
        // the cancellable.
        watcher_.join();
        g_object_unref(cancellable_);
    }
    GCancellable* get() const { return cancellable_; }

  private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread watcher_;
};

// The table frees its keys and values with g_free, so even the literal keys are duplicated.
// g_strndup is needed because a string_view need not end in NUL. The caller releases the table.
GHashTable* attributes(std::string_view service, std::string_view user) {
    GHashTable* attrs = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attrs, g_strdup("service"), g_strndup(service.data(), service.size()));
    g_hash_table_insert(attrs, g_strdup("username"), g_strndup(user.data(), user.size()));
    return attrs;
}

class SecretServiceStore : public CredentialStore {
  public:
    explicit SecretServiceStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

    Result<std::optional<std::string>> read(std::string_view service,
                                            std::string_view user) override {
        Deadline deadline(timeout_);
        auto svc = connect(deadline);
        if (!svc) return std::move(svc).take_error();
        auto items = search(*svc, service, user, deadline, true);
        g_object_unref(*svc);
        if (!items) return std::move(items).take_error();
        std::optional<std::string> out;
        std::string failure;
        // The first unlocked item with a loaded secret wins. A locked one is remembered but does
        // not end the search, since a later match may be readable.
        for (GList* l = *items; l; l = l->next) {
            auto* item = SECRET_ITEM(l->data);
            if (secret_item_get_locked(item)) {
                failure = "Credential store: the keyring is locked";
                continue;
            }
            SecretValue* value = secret_item_get_secret(item);
            if (!value) continue;
            gsize len = 0;
            const gchar* text = secret_value_get(value, &len);
            // The text belongs to value, so it is copied before the unref.
            out = std::string(text, len);
            secret_value_unref(value);
            break;
        }
        g_list_free_full(*items, g_object_unref);
        // The lock matters only if nothing was readable: locked then unlocked gives the secret,
        // locked alone gives the error, and an empty list gives none.
        if (!out && !failure.empty()) return Err(failure);
        return out;
    }

    Result<void> write(std::string_view service, std::string_view user,
                       std::string_view secret) override {
        Deadline deadline(timeout_);
        auto svc = connect(deadline);
        if (!svc) return std::move(svc).take_error();
        GError* error = nullptr;
        SecretCollection* collection = secret_collection_for_alias_sync(
            *svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.get(), &error);
        // A null collection without an error means that no default keyring is set, so the two
        // cases get different texts.
        if (!collection) {
            g_object_unref(*svc);
            return Err(error ? take_error(error, "no default keyring")
                             : "Credential store: no default keyring");
        }
        // Checked before writing because storing into a locked collection could bring up an unlock
        // prompt.
        bool locked = secret_collection_get_locked(collection);
        g_object_unref(collection);
        if (locked) {
            g_object_unref(*svc);
            return Err("Credential store: the keyring is locked");
        }
        // An entry in a locked collection elsewhere would be shadowed, not replaced.
        auto existing = search(*svc, service, user, deadline, false);
        if (existing) {
            bool any_locked = false;
            for (GList* l = *existing; l; l = l->next)
                any_locked |= secret_item_get_locked(SECRET_ITEM(l->data));
            g_list_free_full(*existing, g_object_unref);
            if (any_locked) {
                g_object_unref(*svc);
                return Err("Credential store: the keyring is locked");
            }
        }
        GHashTable* attrs = attributes(service, user);
        std::string label = std::string(service) + " (" + std::string(user) + ")";
        // The length is passed explicitly, so the secret needs no terminating NUL.
        SecretValue* value =
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        gboolean ok = secret_service_store_sync(*svc, schema(), attrs, SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), value, deadline.get(), &error);
        secret_value_unref(value);
        g_hash_table_unref(attrs);
        g_object_unref(*svc);
        if (!ok) return Err(take_error(error, "cannot write the entry"));
        return Ok();
    }

    Result<bool> remove(std::string_view service, std::string_view user) override {
        Deadline deadline(timeout_);
        auto svc = connect(deadline);
        if (!svc) return std::move(svc).take_error();
        auto items = search(*svc, service, user, deadline, false);
        g_object_unref(*svc);
        if (!items) return std::move(items).take_error();
        bool removed = false;
        std::optional<std::string> failure;
        // Goes through every match rather than stopping at the first, so duplicates are deleted
        // too. If one of two is deleted and the other is locked, the result is an error although
        // the first is gone.
        for (GList* l = *items; l; l = l->next) {
            auto* item = SECRET_ITEM(l->data);
            if (secret_item_get_locked(item)) {
                failure = "Credential store: the keyring is locked";
                continue;
            }
            GError* error = nullptr;
            if (secret_item_delete_sync(item, deadline.get(), &error)) {
                removed = true;
            } else {
                failure = take_error(error, "cannot delete the entry");
            }
        }
        g_list_free_full(*items, g_object_unref);
        if (failure) return Err(*failure);
        return removed;
    }

  private:
    // On success the caller owns a reference to the service and must unref it on every path out.
    Result<SecretService*> connect(const Deadline& deadline) {
        GError* error = nullptr;
        SecretService* svc =
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.get(), &error);
        if (!svc) return Err(take_error(error, "the Secret Service is unavailable"));
        return svc;
    }

    // The caller owns the returned list and its items, and frees both with g_list_free_full.
    Result<GList*> search(SecretService* svc, std::string_view service, std::string_view user,
                          const Deadline& deadline, bool load_secrets) {
        GHashTable* attrs = attributes(service, user);
        GError* error = nullptr;
        // No SECRET_SEARCH_UNLOCK: a locked item stays locked and is reported as such.
        int flags = SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
        GList* items = secret_service_search_sync(
            svc, schema(), attrs, static_cast<SecretSearchFlags>(flags), deadline.get(), &error);
        g_hash_table_unref(attrs);
        // Success is judged by error, not by the list: a null list is simply an empty one and
        // means that nothing matched.
        if (error) return Err(take_error(error, "cannot search the keyring"));
        return items;
    }

    std::chrono::milliseconds timeout_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store(std::chrono::milliseconds timeout) {
    return std::make_shared<SecretServiceStore>(timeout);
}

}  // namespace veyo::platform
