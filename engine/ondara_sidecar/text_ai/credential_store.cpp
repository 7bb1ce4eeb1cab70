/*
 * Keeps provider keys in the desktop keyring by blocking libsecret calls. Each operation takes the
 * store's mutex, connects to the service, and finds items by their provider and config attributes.
 * Reading reports trouble as a state in its result, while writing and removing throw
 * CredentialStoreError with the GLib message. The small deleter types at the top tie GLib
 * references to scopes, so early returns and throws release them.
 */
#include "ondara_sidecar/text_ai/credential_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>
#include <string>

namespace ondara::sidecar::credential_store {
namespace {

// With SECRET_SCHEMA_NONE libsecret matches the schema name as well as the attributes, so changing
// the name would hide the items already stored. The entry with a null name ends the attribute
// list.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {"org.ondara.TextAI",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"provider", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"config", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Frees the list nodes and drops the reference held on each item, so an item pointer taken from
// the list must not outlive it.
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, TableUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const {
    if (value) secret_value_unref(value);
  }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The error may be null, because a lookup can come back empty without one; the fixed text then
// stands alone.
std::string describe(const char* what, const GError* error) {
  return std::string(what) + (error && error->message ? std::string(": ") + error->message : "");
}

// Strings stay owned by the caller for the table's life.
Attributes attributes_of(const std::string& config, const std::string& provider) {
  // The table has no destroy functions and holds borrowed pointers, so temporaries must not be
  // passed as the two strings.
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("provider"),
                      const_cast<char*>(provider.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("config"), const_cast<char*>(config.c_str()));
  return table;
}

class SecretServiceStore : public CredentialStore {
 public:
  ReadResult read(const std::string& config, const std::string& provider) override {
    std::lock_guard<std::mutex> hold(mutex_);
    GError* raw_error = nullptr;
    GObjectPtr<SecretService> service(service_or_null(&raw_error));
    ErrorPtr error(raw_error);
    // A keyring that cannot be reached is reported as unreadable, so a caller can tell it from a
    // key that was not stored.
    if (!service) return {ReadState::unreadable, ""};
    const Attributes attributes = attributes_of(config, provider);
    // LOAD_SECRETS without UNLOCK: a locked item comes back without its secret.
    ItemList items(secret_service_search_sync(
        service.get(), schema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        &raw_error));
    // GLib wants the error slot to be null before a call. It still is here, since a service was
    // returned, and the wrapper now takes over whatever the search put there.
    error.reset(raw_error);
    if (error) return {ReadState::unreadable, ""};
    // An empty GList is a null pointer, so no error and no list means that nothing matched.
    if (!items) return {ReadState::absent, ""};
    // When several items match, the first one decides the result, even if it is locked.
    auto* item = static_cast<SecretItem*>(items->data);
    if (secret_item_get_locked(item)) return {ReadState::unreadable, ""};
    ValuePtr value(secret_item_get_secret(item));
    // The text is null when there is no secret or its content type is not plain text. The returned
    // pointer belongs to the value, and the result copies it before the value is released.
    const char* text = value ? secret_value_get_text(value.get()) : nullptr;
    if (!text) return {ReadState::unreadable, ""};
    return {ReadState::present, text};
  }

  void put(const std::string& config, const std::string& provider,
           const std::string& secret) override {
    std::lock_guard<std::mutex> hold(mutex_);
    GObjectPtr<SecretService> service = service_or_throw();
    GError* raw_error = nullptr;
    // The default collection, never created here (that would prompt).
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw_error));
    ErrorPtr error(raw_error);
    if (!collection) throw CredentialStoreError(describe("no default keyring", error.get()));
    // Checked before the item is created, so a locked keyring gives a clear refusal and no unlock
    // request.
    if (secret_collection_get_locked(collection.get())) {
      throw CredentialStoreError("the keyring is locked");
    }
    const Attributes attributes = attributes_of(config, provider);
    // Length -1 makes libsecret measure the key up to its terminating NUL.
    ValuePtr value(secret_value_new(secret.c_str(), -1, "text/plain"));
    const std::string label = "Ondara text AI key (" + provider + ")";
    // REPLACE overwrites an item with the same attributes, so saving a key again does not leave a
    // duplicate.
    GObjectPtr<SecretItem> item(
        secret_item_create_sync(collection.get(), schema(), attributes.get(), label.c_str(),
                                value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr, &raw_error));
    error.reset(raw_error);
    if (!item) throw CredentialStoreError(describe("the keyring refused the key", error.get()));
  }

  void remove(const std::string& config, const std::string& provider) override {
    std::lock_guard<std::mutex> hold(mutex_);
    GObjectPtr<SecretService> service = service_or_throw();
    const Attributes attributes = attributes_of(config, provider);
    GError* raw_error = nullptr;
    ItemList items(secret_service_search_sync(service.get(), schema(), attributes.get(),
                                              SECRET_SEARCH_ALL, nullptr, &raw_error));
    ErrorPtr error(raw_error);
    if (error) throw CredentialStoreError(describe("keyring search failed", error.get()));
    // The locks are checked in a pass of their own, so one locked item stops the removal before
    // any item has been deleted.
    for (GList* node = items.get(); node; node = node->next) {
      if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) {
        throw CredentialStoreError("the keyring is locked");
      }
    }
    for (GList* node = items.get(); node; node = node->next) {
      // The first failure ends the loop; items deleted before it stay deleted. An empty list skips
      // both loops, so removing an absent key succeeds.
      if (!secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &raw_error)) {
        error.reset(raw_error);
        throw CredentialStoreError(describe("the keyring refused the removal", error.get()));
      }
    }
  }

 private:
  // The open session is needed to transfer secrets, and the loaded collections let their state be
  // looked up. The caller owns the returned reference.
  static SecretService* service_or_null(GError** error) {
    return secret_service_get_sync(static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION |
                                                                   SECRET_SERVICE_LOAD_COLLECTIONS),
                                   nullptr, error);
  }

  static GObjectPtr<SecretService> service_or_throw() {
    GError* raw_error = nullptr;
    GObjectPtr<SecretService> service(service_or_null(&raw_error));
    ErrorPtr error(raw_error);
    if (!service) throw CredentialStoreError(describe("no keyring service", error.get()));
    return service;
  }

  std::mutex mutex_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() {
  return std::make_shared<SecretServiceStore>();
}

}  // namespace ondara::sidecar::credential_store
