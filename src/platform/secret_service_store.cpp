// The Secret Service backend of the credential store.
//
// Never prompt: libsecret's convenience calls (secret_password_*, secret_service_store,
// secret_service_clear, searches with SECRET_SEARCH_UNLOCK) unlock a locked collection or
// create a missing one, and both open a password dialog that blocks the caller. Here every
// step is spelled out instead: search without unlocking, refuse a locked item or
// collection, and create items only in an existing, unlocked default collection.
//
// Never hang: each operation runs on a thread of its own and the caller waits at most the
// time-out. On time-out the operation is cancelled and left to finish on its thread;
// cancelling alone is not enough, as a call stuck on a prompt or a vanished daemon may
// never return.

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/utf8.h"
#include "platform/credential_store.h"

namespace veyo::platform {
namespace {

constexpr const char* kServiceAttribute = "service";
constexpr const char* kUserAttribute = "username";
constexpr const char* kLockedText =
    "The keyring is locked; unlock it in the desktop's password manager and try again";

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const {
        if (error) g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct SecretValueUnref {
    void operator()(SecretValue* value) const {
        if (value) secret_value_unref(value);
    }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct HashTableUnref {
    void operator()(GHashTable* table) const {
        if (table) g_hash_table_unref(table);
    }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SchemaUnref {
    void operator()(SecretSchema* schema) const {
        if (schema) secret_schema_unref(schema);
    }
};

// A list of SecretItem references (from a search), freed with its items.
struct ItemList {
    GList* head = nullptr;
    ItemList() = default;
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    ~ItemList() { g_list_free_full(head, g_object_unref); }
};

std::string duration_text(std::chrono::milliseconds ms) {
    const auto count = ms.count();
    if (count % 1000 == 0) return std::to_string(count / 1000) + " s";
    return std::to_string(count) + " ms";
}

// The store's description of a failed libsecret call.
Error describe(const GError* error, std::string_view doing) {
    if (error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        return Err(kLockedText);
    }
    const char* message = error && error->message ? error->message : "unknown error";
    return Err("Secret Service error while " + std::string(doing) + ": " +
               decode_utf8_lossy(message));
}

// The session bus as the start found it (see prepare_secret_service_threads): when it could
// not be reached then, no call of this run goes to the Secret Service. Its connection is
// held for the whole run, so every call goes over the one made at the start.
struct StartBus {
    std::mutex mutex;
    std::optional<std::string> closed;
    GDBusConnection* connection = nullptr;
};

StartBus& start_bus() {
    static StartBus bus;
    return bus;
}

std::optional<std::string> road_closed() {
    StartBus& bus = start_bus();
    std::lock_guard<std::mutex> lock(bus.mutex);
    return bus.closed;
}

// libsecret's own types, all that its stable headers declare: the objects it makes over the
// bus, their flags, schemas and values.
void initialise_libsecret_types() {
    const GType types[] = {
        SECRET_TYPE_SERVICE,
        SECRET_TYPE_COLLECTION,
        SECRET_TYPE_ITEM,
        SECRET_TYPE_PROMPT,
        SECRET_TYPE_RETRIEVABLE,
        SECRET_TYPE_VALUE,
        secret_schema_get_type(),
        SECRET_TYPE_BACKEND_FLAGS,
        SECRET_TYPE_COLLECTION_FLAGS,
        SECRET_TYPE_COLLECTION_CREATE_FLAGS,
        SECRET_TYPE_ITEM_FLAGS,
        SECRET_TYPE_ITEM_CREATE_FLAGS,
        SECRET_TYPE_SCHEMA_ATTRIBUTE_TYPE,
        SECRET_TYPE_SCHEMA_FLAGS,
        SECRET_TYPE_SCHEMA_TYPE,
        SECRET_TYPE_SERVICE_FLAGS,
        SECRET_TYPE_ERROR,
        SECRET_TYPE_SEARCH_FLAGS,
    };
    for (GType type : types) {
        if (G_TYPE_IS_CLASSED(type)) {
            g_type_class_unref(g_type_class_ref(type));
        } else if (G_TYPE_IS_INTERFACE(type)) {
            g_type_default_interface_unref(g_type_default_interface_ref(type));
        }
    }
}

// Runs work(cancellable) on its own thread; waits at most `timeout` for its result.
template <class T, class Work>
Result<T> run_bounded(std::chrono::milliseconds timeout, std::string_view doing, Work work) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result<T>> result;
        GRef<GCancellable> cancellable{g_cancellable_new()};
    };
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, work = std::move(work)]() mutable {
            Result<T> result = work(shared->cancellable.get());
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->result.emplace(std::move(result));
            shared->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return Err("Cannot reach the Secret Service: no thread for the call (" +
                   std::string(e.what()) + ")");
    }
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->done.wait_for(lock, timeout, [&] { return shared->result.has_value(); })) {
        g_cancellable_cancel(shared->cancellable.get());
        return Err("The Secret Service did not answer within " + duration_text(timeout) +
                   " while " + std::string(doing));
    }
    return std::move(*shared->result);
}

// The blocking calls. Shared with the threads that run them, which may outlive the store.
class SecretServiceCalls {
  public:
    explicit SecretServiceCalls(const std::string& schema_name)
        : schema_(secret_schema_new(schema_name.c_str(), SECRET_SCHEMA_NONE, kServiceAttribute,
                                    SECRET_SCHEMA_ATTRIBUTE_STRING, kUserAttribute,
                                    SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr)) {}

    Result<std::optional<std::string>> get(const std::string& service, const std::string& user,
                                           GCancellable* cancellable) const {
        auto svc = connect(cancellable);
        if (!svc.ok()) return std::move(svc).take_error();
        ItemList items;
        VEYO_TRY(search(svc->get(), service, user, true, cancellable, items));

        // Several matches (one entry per collection): the newest wins.
        SecretItem* best = nullptr;
        bool locked = false;
        for (GList* l = items.head; l; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            if (secret_item_get_locked(item)) {
                locked = true;
                continue;
            }
            if (!best || secret_item_get_modified(item) > secret_item_get_modified(best)) {
                best = item;
            }
        }
        if (!best) {
            if (locked) return Err(kLockedText);
            return std::optional<std::string>{};
        }
        SecretValuePtr value(secret_item_get_secret(best));
        if (!value) return Err("The Secret Service did not hand out the stored secret");
        gsize size = 0;
        const gchar* data = secret_value_get(value.get(), &size);
        std::string secret(data ? data : "", data ? size : 0);
        if (!is_valid_utf8(secret)) return Err("The stored secret is not UTF-8 text");
        return std::optional<std::string>{std::move(secret)};
    }

    Result<void> set(const std::string& service, const std::string& user, const std::string& secret,
                     GCancellable* cancellable) const {
        auto svc = connect(cancellable);
        if (!svc.ok()) return std::move(svc).take_error();
        ItemList items;
        VEYO_TRY(search(svc->get(), service, user, false, cancellable, items));
        for (GList* l = items.head; l; l = l->next) {
            if (secret_item_get_locked(static_cast<SecretItem*>(l->data))) return Err(kLockedText);
        }

        SecretValuePtr value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        if (items.head) {
            for (GList* l = items.head; l; l = l->next) {
                GError* raw = nullptr;
                if (!secret_item_set_secret_sync(static_cast<SecretItem*>(l->data), value.get(),
                                                 cancellable, &raw)) {
                    GErrorPtr error(raw);
                    return describe(error.get(), "writing a secret");
                }
            }
            return Ok();
        }

        GError* raw = nullptr;
        GRef<SecretCollection> collection(secret_collection_for_alias_sync(
            svc->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &raw));
        GErrorPtr error(raw);
        if (!collection) {
            if (error) return describe(error.get(), "opening the default keyring");
            return Err("No default keyring exists in the Secret Service");
        }
        if (secret_collection_get_locked(collection.get())) return Err(kLockedText);

        auto attributes = make_attributes(service, user);
        const std::string label = service + " (" + user + ")";
        raw = nullptr;
        GRef<SecretItem> item(secret_item_create_sync(
            collection.get(), schema_.get(), attributes.get(), label.c_str(), value.get(),
            SECRET_ITEM_CREATE_REPLACE, cancellable, &raw));
        error.reset(raw);
        if (!item) return describe(error.get(), "writing a secret");
        return Ok();
    }

    Result<bool> remove(const std::string& service, const std::string& user,
                        GCancellable* cancellable) const {
        auto svc = connect(cancellable);
        if (!svc.ok()) return std::move(svc).take_error();
        ItemList items;
        VEYO_TRY(search(svc->get(), service, user, false, cancellable, items));
        if (!items.head) return false;
        for (GList* l = items.head; l; l = l->next) {
            if (secret_item_get_locked(static_cast<SecretItem*>(l->data))) return Err(kLockedText);
        }
        for (GList* l = items.head; l; l = l->next) {
            GError* raw = nullptr;
            if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), cancellable, &raw)) {
                GErrorPtr error(raw);
                return describe(error.get(), "deleting a secret");
            }
        }
        return true;
    }

  private:
    static Result<GRef<SecretService>> connect(GCancellable* cancellable) {
        if (auto closed = road_closed()) return Err(*closed);
        GError* raw = nullptr;
        GRef<SecretService> svc(
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &raw));
        GErrorPtr error(raw);
        if (!svc) return describe(error.get(), "connecting to the Secret Service");
        return svc;
    }

    static HashTablePtr make_attributes(const std::string& service, const std::string& user) {
        HashTablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free));
        g_hash_table_insert(table.get(), const_cast<char*>(kServiceAttribute),
                            g_strdup(service.c_str()));
        g_hash_table_insert(table.get(), const_cast<char*>(kUserAttribute), g_strdup(user.c_str()));
        return table;
    }

    // Every matching item, locked or not; never unlocks anything.
    Result<void> search(SecretService* svc, const std::string& service, const std::string& user,
                        bool load_secrets, GCancellable* cancellable, ItemList& out) const {
        auto attributes = make_attributes(service, user);
        int flags = SECRET_SEARCH_ALL;
        if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
        GError* raw = nullptr;
        out.head =
            secret_service_search_sync(svc, schema_.get(), attributes.get(),
                                       static_cast<SecretSearchFlags>(flags), cancellable, &raw);
        GErrorPtr error(raw);
        if (error) return describe(error.get(), "looking up a secret");
        return Ok();
    }

    std::unique_ptr<SecretSchema, SchemaUnref> schema_;
};

class SecretServiceStore final : public CredentialStore {
  public:
    explicit SecretServiceStore(SecretServiceOptions options)
        : timeout_(options.timeout),
          calls_(std::make_shared<const SecretServiceCalls>(options.schema_name)) {}

    Result<std::optional<std::string>> get(std::string_view service,
                                           std::string_view user) override {
        VEYO_TRY(check_credential_names(service, user));
        return run_bounded<std::optional<std::string>>(
            timeout_, "looking up a secret",
            [calls = calls_, service = std::string(service), user = std::string(user)](
                GCancellable* cancellable) { return calls->get(service, user, cancellable); });
    }

    Result<void> set(std::string_view service, std::string_view user,
                     std::string_view secret) override {
        VEYO_TRY(check_credential_names(service, user));
        if (!is_valid_utf8(secret)) return Err("The credential store keeps only UTF-8 text");
        return run_bounded<void>(
            timeout_, "writing a secret",
            [calls = calls_, service = std::string(service), user = std::string(user),
             secret = std::string(secret)](GCancellable* cancellable) {
                return calls->set(service, user, secret, cancellable);
            });
    }

    Result<bool> remove(std::string_view service, std::string_view user) override {
        VEYO_TRY(check_credential_names(service, user));
        return run_bounded<bool>(
            timeout_, "deleting a secret",
            [calls = calls_, service = std::string(service), user = std::string(user)](
                GCancellable* cancellable) { return calls->remove(service, user, cancellable); });
    }

  private:
    std::chrono::milliseconds timeout_;
    std::shared_ptr<const SecretServiceCalls> calls_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store(SecretServiceOptions options) {
    return std::make_shared<SecretServiceStore>(std::move(options));
}

Result<void> prepare_secret_service_threads(std::chrono::milliseconds timeout) {
    struct Preparation {
        std::mutex mutex;
        std::condition_variable changed;
        bool connected = false;  // the bus answered, or refused for good
        bool abandoned = false;  // the caller went on without it
        bool ended = false;
        std::optional<std::string> refused;
        GRef<GCancellable> cancellable{g_cancellable_new()};
    };
    auto prep = std::make_shared<Preparation>();
    std::thread worker;
    try {
        worker = std::thread([prep] {
            {
                // libsecret's types first (a store made later makes a schema, for one).
                // Under the lock: the caller cannot give up on us halfway through.
                std::lock_guard<std::mutex> lock(prep->mutex);
                initialise_libsecret_types();
            }
            GError* raw = nullptr;
            GDBusConnection* connection =
                g_bus_get_sync(G_BUS_TYPE_SESSION, prep->cancellable.get(), &raw);
            GErrorPtr error(raw);
            std::lock_guard<std::mutex> lock(prep->mutex);
            if (!prep->abandoned) {
                if (connection) {
                    StartBus& bus = start_bus();
                    std::lock_guard<std::mutex> held(bus.mutex);
                    bus.connection = connection;
                    connection = nullptr;
                } else {
                    prep->refused = describe(error.get(), "connecting to the session bus").message;
                }
                prep->connected = true;
            }
            if (connection) g_object_unref(connection);
            prep->ended = true;
            prep->changed.notify_all();
        });
    } catch (const std::system_error& e) {
        prep->refused =
            "Cannot reach the Secret Service: no thread to connect to the session bus (" +
            std::string(e.what()) + ")";
    }
    if (worker.joinable()) {
        std::unique_lock<std::mutex> lock(prep->mutex);
        if (!prep->changed.wait_for(lock, timeout, [&] { return prep->connected; })) {
            prep->abandoned = true;
            prep->refused = "The session bus did not answer within " + duration_text(timeout) +
                            " at start; the Secret Service is not used until the program starts "
                            "again";
            // Connecting and authenticating stop at the cancel, so the thread is gone before
            // the caller goes on; only a bus that stops answering later (its Hello has no
            // cancel) keeps it, and by then every class of the connection exists.
            g_cancellable_cancel(prep->cancellable.get());
            prep->changed.wait_for(lock, timeout, [&] { return prep->ended; });
        }
        const bool ended = prep->ended;
        lock.unlock();
        if (ended) {
            worker.join();
        } else {
            worker.detach();
        }
    }
    if (!prep->refused) return Ok();
    StartBus& bus = start_bus();
    std::lock_guard<std::mutex> lock(bus.mutex);
    bus.closed = prep->refused;
    return Err(*prep->refused);
}

}  // namespace veyo::platform
