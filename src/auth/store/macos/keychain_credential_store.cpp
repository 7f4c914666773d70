/*
 * Keeps each credential as a generic password item in the macOS keychain. Every operation starts
 * from itemQuery, which names the item by service and account, then makes the Security framework
 * call and turns its OSStatus into a StoreResult. A missing item is reported apart from other
 * failures on read and remove, because loadSession and deleteSession treat it as a normal state.
 * Core Foundation objects created here are owned by CfPtr, so early returns release them.
 */
#include "auth/store/macos/keychain_credential_store.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <memory>
#include <type_traits>

namespace orbeka::auth {
namespace {

struct CfRelease {
    void operator()(CFTypeRef ref) const {
        if (ref) CFRelease(ref);
    }
};
// Core Foundation reference types are already pointers, so the pointer is stripped here for
// unique_ptr to add it back: CfPtr<CFStringRef> holds a CFStringRef, not a pointer to one.
template <class T>
using CfPtr = std::unique_ptr<std::remove_pointer_t<T>, CfRelease>;

// Null when the text is not valid UTF-8, so callers must test the result before using it.
CfPtr<CFStringRef> cfString(const std::string& text) {
    return CfPtr<CFStringRef>(
        CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

std::string describe(OSStatus status) {
    CfPtr<CFStringRef> message(SecCopyErrorMessageString(status, nullptr));
    std::string text;
    if (message) {
        const CFIndex length = CFStringGetLength(message.get());
        // The maximum size leaves out the terminating NUL, hence the extra byte;
        // CFStringGetCString fails if the buffer cannot hold it.
        const CFIndex size = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
        std::string buffer(static_cast<size_t>(size), '\0');
        if (CFStringGetCString(message.get(), buffer.data(), size, kCFStringEncodingUTF8))
            text = buffer.c_str();
    }
    // Reached when the system has no message for the status or its conversion failed; the numeric
    // code is appended in either case.
    if (text.empty()) text = "erreur du trousseau";
    return text + " (OSStatus " + std::to_string(status) + ")";
}

// The query that names one item: generic password, our service, the account.
CfPtr<CFMutableDictionaryRef> itemQuery(const std::string& service, const std::string& account) {
    auto serviceRef = cfString(service);
    auto accountRef = cfString(account);
    if (!serviceRef || !accountRef) return nullptr;
    // These callbacks make the dictionary retain its keys and values, so serviceRef and accountRef
    // can be released on return while the query stays valid.
    CfPtr<CFMutableDictionaryRef> query(CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    if (!query) return nullptr;
    CFDictionarySetValue(query.get(), kSecClass, kSecClassGenericPassword);
    CFDictionarySetValue(query.get(), kSecAttrService, serviceRef.get());
    CFDictionarySetValue(query.get(), kSecAttrAccount, accountRef.get());
    return query;
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(std::string service)
    : service_(std::move(service)) {}

StoreResult KeychainCredentialStore::read(const std::string& account) {
    auto query = itemQuery(service_, account);
    if (!query) return StoreResult::unavailable("nom d'entrée invalide");
    CFDictionarySetValue(query.get(), kSecReturnData, kCFBooleanTrue);
    CFDictionarySetValue(query.get(), kSecMatchLimit, kSecMatchLimitOne);
    CFTypeRef raw = nullptr;
    const OSStatus status = SecItemCopyMatching(query.get(), &raw);
    // The result of a Copy call belongs to the caller, so it is wrapped before the status checks,
    // which may return early.
    CfPtr<CFTypeRef> data(raw);
    if (status == errSecItemNotFound) return StoreResult::notFound();
    if (status != errSecSuccess) return StoreResult::failed(describe(status));
    if (!data || CFGetTypeID(data.get()) != CFDataGetTypeID())
        return StoreResult::failed("réponse inattendue du trousseau");
    const auto bytes = static_cast<CFDataRef>(data.get());
    // The length comes from the data object, so a NUL byte inside the secret does not cut it
    // short.
    return StoreResult::ok(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)),
                                       static_cast<size_t>(CFDataGetLength(bytes))));
}

StoreResult KeychainCredentialStore::write(const std::string& account, const std::string& secret) {
    auto query = itemQuery(service_, account);
    if (!query) return StoreResult::unavailable("nom d'entrée invalide");
    CfPtr<CFDataRef> data(CFDataCreate(kCFAllocatorDefault,
                                       reinterpret_cast<const UInt8*>(secret.data()),
                                       static_cast<CFIndex>(secret.size())));
    if (!data) return StoreResult::failed("mémoire insuffisante");

    CfPtr<CFMutableDictionaryRef> update(CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    if (!update) return StoreResult::failed("mémoire insuffisante");
    CFDictionarySetValue(update.get(), kSecValueData, data.get());
    // Update comes first because SecItemAdd refuses an item that already exists. The query holds
    // just the identifying attributes at this point, and the new value travels in the separate
    // dictionary.
    OSStatus status = SecItemUpdate(query.get(), update.get());
    if (status == errSecItemNotFound) {
        // With the value added, the same query describes a complete new item.
        CFDictionarySetValue(query.get(), kSecValueData, data.get());
        status = SecItemAdd(query.get(), nullptr);
    }
    if (status != errSecSuccess) return StoreResult::failed(describe(status));
    return StoreResult::ok();
}

StoreResult KeychainCredentialStore::remove(const std::string& account) {
    auto query = itemQuery(service_, account);
    if (!query) return StoreResult::unavailable("nom d'entrée invalide");
    const OSStatus status = SecItemDelete(query.get());
    if (status == errSecItemNotFound) return StoreResult::notFound();
    if (status != errSecSuccess) return StoreResult::failed(describe(status));
    return StoreResult::ok();
}

}  // namespace orbeka::auth
