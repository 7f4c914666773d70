#pragma once

#include <string>
#include <utility>

namespace orbeka::auth {

// Every entry of the application lives under this service name.
inline constexpr const char* kCredentialService = "com.orbeka.desktop";

enum class StoreStatus {
    Ok,
    NotFound,     // the entry does not exist
    Unavailable,  // the store could not open the entry at all (no keyring, a name it refuses)
    Failed,       // the entry was opened but reading, writing or deleting it failed
};

struct StoreResult {
    StoreStatus status = StoreStatus::Ok;
    std::string value;    // the secret, after a successful read
    std::string message;  // the store's own text, for Unavailable and Failed

    static StoreResult ok(std::string value = {}) {
        return {StoreStatus::Ok, std::move(value), {}};
    }
    static StoreResult notFound() { return {StoreStatus::NotFound, {}, {}}; }
    static StoreResult unavailable(std::string message) {
        return {StoreStatus::Unavailable, {}, std::move(message)};
    }
    static StoreResult failed(std::string message) {
        return {StoreStatus::Failed, {}, std::move(message)};
    }
};

// The operating system's store of secrets: one UTF-8 text per account name under one service.
// Implementations are safe to call from several worker threads at once.
class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    virtual StoreResult read(const std::string& account) = 0;
    // Replaces any secret already stored for the account.
    virtual StoreResult write(const std::string& account, const std::string& secret) = 0;
    virtual StoreResult remove(const std::string& account) = 0;
};

}  // namespace orbeka::auth
