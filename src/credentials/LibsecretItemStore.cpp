/*
 * Keeps secrets in the desktop's Secret Service through libsecret's synchronous calls, reporting
 * each outcome as a status code instead of throwing. Every operation first searches by service and
 * account, then works on the items found, and the kind is stored as an extra attribute that takes
 * no part in the search. Failures are logged with their cause, while a missing or duplicate item
 * is returned silently for the caller to act on. The calls block and may wait for an unlock
 * prompt, so they belong on a background thread.
 */
#include "credentials/LibsecretItemStore.h"

#include <boost/asio/post.hpp>
#include <gio/gio.h>
#include <libsecret/secret.h>

#include <string_view>
#include <utility>

namespace orvanelle {

namespace {

// These deleters let unique_ptr release GLib and libsecret objects on every return path.
// unique_ptr skips the deleter for null, so the release functions never receive a null pointer.
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct SchemaDeleter {
    void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};
// Drops the reference held on each item as well as freeing the list nodes, so an item pointer
// taken from the list is valid only while the list lives.
struct ItemListDeleter {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using HashTablePtr = std::unique_ptr<GHashTable, HashTableDeleter>;
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;
using ItemListPtr = std::unique_ptr<GList, ItemListDeleter>;

constexpr const char* kServiceAttribute = "service";
constexpr const char* kAccountAttribute = "account";
constexpr const char* kKindAttribute = "kind";

// Keys and values point into strings that outlive the table.
HashTablePtr attributeTable(const std::string& service, const std::string& account, const std::string* kind) {
    // A table made this way has no destroy functions, so releasing it leaves the strings
    // untouched.
    HashTablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>(kServiceAttribute), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>(kAccountAttribute), const_cast<char*>(account.c_str()));
    // Searches pass null here. Including the kind would hide an item saved under another kind, and
    // replacing one kind of credential with another would then miss the existing item.
    if (kind != nullptr) {
        g_hash_table_insert(table.get(), const_cast<char*>(kKindAttribute), const_cast<char*>(kind->c_str()));
    }
    return table;
}

// The length is passed explicitly, so the data needs no terminating null. libsecret copies the
// bytes, so the result doesn't depend on the caller's buffer.
SecretValuePtr secretValue(const Bytes& data) {
    // text/plain, so that keyring managers show the JSON as readable text.
    return SecretValuePtr(secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()),
                                           "text/plain"));
}

SecretItem* itemAt(GList* node) { return static_cast<SecretItem*>(node->data); }

// The order matters: cancellation belongs to the G_IO_ERROR domain too, so testing the whole
// domain first would report a cancelled call as notAvailable.
SecretStoreStatus statusFor(const GError& error) {
    if (error.domain == SECRET_ERROR && error.code == SECRET_ERROR_IS_LOCKED) {
        return SecretStoreStatusCode::interactionNotAllowed;
    }
    if (g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_CANCELLED) != FALSE) return SecretStoreStatusCode::userCanceled;
    // No bus, no Secret Service on it, or a bus that refused the call.
    if (error.domain == G_IO_ERROR || error.domain == G_DBUS_ERROR) return SecretStoreStatusCode::notAvailable;
    return SecretStoreStatusCode::internalComponent;
}

}  // namespace

struct LibsecretItemStore::Schema {
    std::unique_ptr<SecretSchema, SchemaDeleter> schema;
};

namespace {

// The outcome of a call that can fail: a status, logged with its cause when it is a failure.
class CallFailure {
public:
    CallFailure(const platform::Logger& logger, std::string_view call) : logger_(logger), call_(call) {}

    // Takes ownership of the error and frees it on return, so callers must not use or free it
    // afterwards.
    SecretStoreStatus operator()(GError* rawError) const {
        const ErrorPtr error(rawError);
        if (!error) {
            // libsecret reports a dismissed prompt as a failure without an error.
            logger_.error("Secret Service " + call_ + " failed with status " +
                          std::to_string(SecretStoreStatusCode::userCanceled) + ": the prompt was dismissed");
            return SecretStoreStatusCode::userCanceled;
        }
        const SecretStoreStatus status = statusFor(*error);
        logger_.error("Secret Service " + call_ + " failed with status " + std::to_string(status) + ": " +
                      g_quark_to_string(error->domain) + " " + std::to_string(error->code) + ": " +
                      (error->message != nullptr ? error->message : ""));
        return status;
    }

    // Covers a search that succeeds but returns an item still locked; there is no GError to
    // translate then.
    SecretStoreStatus locked() const {
        logger_.error("Secret Service " + call_ + " failed with status " +
                      std::to_string(SecretStoreStatusCode::interactionNotAllowed) +
                      ": the item's collection is locked and could not be unlocked");
        return SecretStoreStatusCode::interactionNotAllowed;
    }

private:
    // Held by reference, which suffices because each instance is a local of one store operation
    // and uses the store's own logger.
    const platform::Logger& logger_;
    std::string call_;
};

struct SearchResult {
    SecretStoreStatus status = SecretStoreStatusCode::success;
    ItemListPtr items;
};

// Without SECRET_SEARCH_ALL the list holds at most one item; with it, every match. A success
// status guarantees a non-empty list, so callers take the first node without checking.
SearchResult search(const SecretSchema* schema, const std::string& service, const std::string& account, int flags,
                    const CallFailure& failure) {
    const HashTablePtr query = attributeTable(service, account, nullptr);
    GError* error = nullptr;
    ItemListPtr items(secret_service_search_sync(nullptr, schema, query.get(), static_cast<SecretSearchFlags>(flags),
                                                 nullptr, &error));
    // A failed search and an empty result both give a null list, so the error has to be tested
    // before concluding that nothing was found.
    if (error != nullptr) return SearchResult{failure(error), nullptr};
    if (!items) return SearchResult{SecretStoreStatusCode::itemNotFound, nullptr};
    return SearchResult{SecretStoreStatusCode::success, std::move(items)};
}

}  // namespace

// Opens the connection and session early so that the first real operation need not wait for them.
// A failure is dropped without a log entry, and the posted work captures nothing, so it doesn't
// depend on any store's lifetime.
void LibsecretItemStore::connectAhead(const boost::asio::any_io_executor& background) {
    boost::asio::post(background, [] {
        GError* error = nullptr;
        // libsecret keeps the service it made for the calls that follow.
        if (SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error)) {
            g_object_unref(service);
        }
        if (error != nullptr) g_error_free(error);
    });
}

// For example, "org.example.app" gives "org.example.app.GenericPassword". Items are matched by
// schema name as well, so changing the suffix would make stored items unfindable.
std::string LibsecretItemStore::schemaNameFor(const std::string& appIdentifier) {
    return appIdentifier + ".GenericPassword";
}

// The base class is initialized first and receives a copy of the executor; only afterwards is the
// parameter moved into the member.
LibsecretItemStore::LibsecretItemStore(boost::asio::any_io_executor background, platform::Logger logger,
                                                   const std::string& schemaName)
    : SecretItemStore(background),
      background_(std::move(background)),
      logger_(std::move(logger)),
      schema_(std::make_unique<Schema>()) {
    // Here the table maps attribute names to their types, with the type number packed into the
    // pointer value as secret_schema_newv expects.
    const HashTablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
    for (const char* name : {kServiceAttribute, kAccountAttribute, kKindAttribute}) {
        g_hash_table_insert(attributes.get(), const_cast<char*>(name), GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
    }
    schema_->schema.reset(secret_schema_newv(schemaName.c_str(), SECRET_SCHEMA_NONE, attributes.get()));
}

// Defaulted here because Schema is complete at this point, which its unique_ptr needs in order to
// delete it.
LibsecretItemStore::~LibsecretItemStore() = default;

// Asks for unlocking and for the secrets in one search; without SECRET_SEARCH_LOAD_SECRETS the
// items would come back without their values.
SecretItemStore::CopyResult LibsecretItemStore::itemCopyMatching(const std::string& service,
                                                                          const std::string& account) {
    const CallFailure failure(logger_, "read");
    const SearchResult found = search(schema_->schema.get(), service, account,
                                      SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS, failure);
    if (found.status != SecretStoreStatusCode::success) return CopyResult{found.status, std::nullopt};
    SecretItem* item = itemAt(found.items.get());
    // The search can succeed although unlocking didn't, so the lock is checked before a missing
    // secret is taken to mean an item without data.
    if (secret_item_get_locked(item) != FALSE) return CopyResult{failure.locked(), std::nullopt};
    const SecretValuePtr value(secret_item_get_secret(item));
    if (!value) return CopyResult{SecretStoreStatusCode::success, std::nullopt};
    gsize length = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
    // Copies the bytes out, since the buffer belongs to `value` and is released on return.
    return CopyResult{SecretStoreStatusCode::success, Bytes(bytes, bytes + length)};
}

// Storing through libsecret can replace a matching item, so the search comes first to report a
// duplicate instead. It requests no unlock, because knowing that the item exists is enough.
SecretStoreStatus LibsecretItemStore::itemAdd(const std::string& service, const std::string& account,
                                                 const Bytes& data, const std::string& comment) {
    const CallFailure failure(logger_, "add");
    const SearchResult found = search(schema_->schema.get(), service, account, SECRET_SEARCH_NONE, failure);
    if (found.status == SecretStoreStatusCode::success) return SecretStoreStatusCode::duplicateItem;
    // Only itemNotFound lets the add go ahead; another status means the search itself failed and
    // was already logged.
    if (found.status != SecretStoreStatusCode::itemNotFound) return found.status;

    const HashTablePtr attributes = attributeTable(service, account, &comment);
    const SecretValuePtr value = secretValue(data);
    const std::string label(itemLabel);
    GError* error = nullptr;
    if (secret_password_storev_binary_sync(schema_->schema.get(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                           label.c_str(), value.get(), nullptr, &error) == FALSE) {
        return failure(error);
    }
    return SecretStoreStatusCode::success;
}

SecretStoreStatus LibsecretItemStore::itemUpdate(const std::string& service, const std::string& account,
                                                    const Bytes& data, const std::string& comment) {
    const CallFailure failure(logger_, "update");
    // Asks for all matches, not just the first, because the loop at the end removes the surplus
    // ones.
    const SearchResult found =
        search(schema_->schema.get(), service, account, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK, failure);
    if (found.status != SecretStoreStatusCode::success) return found.status;

    SecretItem* item = itemAt(found.items.get());
    if (secret_item_get_locked(item) != FALSE) return failure.locked();
    const SecretValuePtr value = secretValue(data);
    GError* error = nullptr;
    if (secret_item_set_secret_sync(item, value.get(), nullptr, &error) == FALSE) return failure(error);
    // Setting attributes replaces the whole set, so service and account are given again along with
    // the new kind. If this step fails, the new secret is already stored although the caller gets
    // a failure status.
    const HashTablePtr attributes = attributeTable(service, account, &comment);
    if (secret_item_set_attributes_sync(item, schema_->schema.get(), attributes.get(), nullptr, &error) == FALSE) {
        return failure(error);
    }
    // Two adds that raced can leave a second item; the one just updated is the credential now.
    for (GList* node = found.items->next; node != nullptr; node = node->next) {
        // `error` is still null here because each earlier call succeeded, as GLib requires before
        // it is passed again.
        if (secret_item_delete_sync(itemAt(node), nullptr, &error) == FALSE) return failure(error);
    }
    return SecretStoreStatusCode::success;
}

// Removes every match, so no duplicate can reappear as the credential later. It stops at the first
// failure: with three matches and the second failing, the first is gone, the third remains and the
// failure status is returned.
SecretStoreStatus LibsecretItemStore::itemDelete(const std::string& service, const std::string& account) {
    const CallFailure failure(logger_, "delete");
    const SearchResult found =
        search(schema_->schema.get(), service, account, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK, failure);
    if (found.status != SecretStoreStatusCode::success) return found.status;
    for (GList* node = found.items.get(); node != nullptr; node = node->next) {
        GError* error = nullptr;
        if (secret_item_delete_sync(itemAt(node), nullptr, &error) == FALSE) return failure(error);
    }
    return SecretStoreStatusCode::success;
}

}  // namespace orvanelle
