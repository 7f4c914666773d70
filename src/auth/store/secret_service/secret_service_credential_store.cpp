/*
 * Stores credentials through libsecret as items identified by a service and an account attribute.
 * Each operation first calls connect, so an unreachable service is reported as unavailable, while
 * an error from the later lookup, store or clear is reported as failed. saveSession and
 * loadSession word their messages by that difference. GLib errors and returned secrets are held by
 * owning pointers that use the matching free function.
 */
#include "auth/store/secret_service/secret_service_credential_store.h"

#include <libsecret/secret.h>

#include <memory>
#include <optional>

namespace orbeka::auth {
namespace {

// Static storage keeps the returned pointer valid after the call. The null name ends the attribute
// list, and the names before it must match those passed by read, write and remove.
const SecretSchema* schema() {
    static const SecretSchema value = {
        "com.orbeka.desktop.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &value;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct SecretFree {
    // Secrets from libsecret must go back through its own function, which also clears the memory
    // before freeing it.
    void operator()(gchar* s) const { secret_password_free(s); }
};
using SecretPtr = std::unique_ptr<gchar, SecretFree>;

struct ObjectUnref {
    void operator()(SecretService* s) const { g_object_unref(s); }
};

std::string describe(const GError* error) {
    // Accepts null, as a call can fail without filling in an error.
    return error && error->message ? error->message : "erreur inconnue du trousseau";
}

// Reaching the Secret Service over D-Bus is what "opening" means here: without a session bus or
// a keyring daemon, nothing can be read or written.
std::optional<std::string> connect() {
    GError* raw = nullptr;
    // This reference is dropped on return: the connection is just a probe, and the password calls
    // below find the service themselves.
    std::unique_ptr<SecretService, ObjectUnref> service(
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
    // Wrapped after the call, because the call is what sets `raw`; wrapping it earlier would own
    // null and leak the error.
    ErrorPtr error(raw);
    if (!service) return describe(error.get());
    return std::nullopt;
}

}  // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore(std::string service)
    : service_(std::move(service)) {}

StoreResult SecretServiceCredentialStore::read(const std::string& account) {
    if (auto refusal = connect()) return StoreResult::unavailable(*refusal);
    GError* raw = nullptr;
    SecretPtr secret(secret_password_lookup_sync(
        schema(), nullptr, &raw, "service", service_.c_str(), "account", account.c_str(), nullptr));
    ErrorPtr error(raw);
    // The lookup returns null both on error and when nothing matches, so the error must be tested
    // first; otherwise a failed read would look like an absent session.
    if (error) return StoreResult::failed(describe(error.get()));
    if (!secret) return StoreResult::notFound();
    return StoreResult::ok(secret.get());
}

StoreResult SecretServiceCredentialStore::write(const std::string& account,
                                                const std::string& secret) {
    if (auto refusal = connect()) return StoreResult::unavailable(*refusal);
    const std::string label = "Orbeka Desktop (" + account + ")";
    GError* raw = nullptr;
    // Storing with the same attributes replaces the existing item, so no separate update is
    // needed. The attribute arguments are name and value pairs closed by a null.
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &raw,
        "service", service_.c_str(), "account", account.c_str(), nullptr);
    ErrorPtr error(raw);
    if (!stored || error) return StoreResult::failed(describe(error.get()));
    return StoreResult::ok();
}

StoreResult SecretServiceCredentialStore::remove(const std::string& account) {
    if (auto refusal = connect()) return StoreResult::unavailable(*refusal);
    GError* raw = nullptr;
    const gboolean removed = secret_password_clear_sync(
        schema(), nullptr, &raw, "service", service_.c_str(), "account", account.c_str(), nullptr);
    ErrorPtr error(raw);
    // A false result also covers two cases, an error and no matching item, and the error is what
    // tells them apart.
    if (error) return StoreResult::failed(describe(error.get()));
    return removed ? StoreResult::ok() : StoreResult::notFound();
}

}  // namespace orbeka::auth
