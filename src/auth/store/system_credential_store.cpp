/*
 * Picks the credential store at compile time: one platform header is included and the factory
 * builds that class with its default service name, with Secret Service for any target that is
 * neither Windows nor Apple.
 */
#include "auth/store/system_credential_store.h"

#if defined(_WIN32)
#include "auth/store/windows/windows_credential_store.h"
#elif defined(__APPLE__)
#include "auth/store/macos/keychain_credential_store.h"
#else
#include "auth/store/secret_service/secret_service_credential_store.h"
#endif

namespace orbeka::auth {

std::unique_ptr<CredentialStore> makeSystemCredentialStore() {
#if defined(_WIN32)
    return std::make_unique<WindowsCredentialStore>();
#elif defined(__APPLE__)
    return std::make_unique<KeychainCredentialStore>();
#else
    return std::make_unique<SecretServiceCredentialStore>();
#endif
}

}  // namespace orbeka::auth
