/*
 * Keeps each account's secret as one generic credential, converting between the program's UTF-8
 * and the UTF-16 that the wide Windows calls take. Reading, writing and removing all begin with
 * names(), so an unusable name is reported as unavailable before the Credential Manager is called.
 * A missing entry becomes notFound on read and remove, while other system errors become failed
 * with the text of systemMessage(). The object holds nothing but the service name, so the
 * operations need no particular order.
 */
#include "auth/store/windows/windows_credential_store.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orbeka::auth {
namespace {

// The secret's limit since Windows 7, 5 × 512 bytes. MinGW-w64's wincred.h still defines
// CRED_MAX_CREDENTIAL_BLOB_SIZE as the older 512 bytes, which would refuse every chunk of a
// session longer than 256 characters.
constexpr DWORD kMaxSecretBytes = 5 * 512;

// CredReadW returns a single block that also holds the strings and the blob, so nothing inside it
// may be used once its owner is destroyed.
struct CredFreer {
    void operator()(PCREDENTIALW credential) const { CredFree(credential); }
};

struct LocalFreer {
    void operator()(wchar_t* text) const { LocalFree(text); }
};

// Converts in two passes, one to measure and one to fill. Empty text returns early because
// MultiByteToWideChar fails on a zero length, which would be mistaken for malformed UTF-8.
std::optional<std::wstring> toWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

// Mirrors toWide(), including the early return for zero length. WC_ERR_INVALID_CHARS makes an
// unpaired surrogate fail instead of being silently replaced.
std::optional<std::string> toUtf8(const wchar_t* text, size_t length) {
    if (length == 0) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text,
                                         static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::nullopt;
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, static_cast<int>(length), utf8.data(),
                        size, nullptr, nullptr);
    return utf8;
}

std::string systemMessage(DWORD code) {
    wchar_t* raw = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a new buffer's address through this
    // argument, hence the cast of `&raw`. Inserts are ignored because no arguments are supplied
    // for placeholders such as %1.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
    std::unique_ptr<wchar_t, LocalFreer> owned(raw);
    std::string text;
    if (length > 0) {
        if (auto utf8 = toUtf8(raw, length)) text = *utf8;
    }
    // System messages end in a line break, which would separate the text from the code appended
    // below. If nothing is left, the generic text keeps the code visible: "erreur Windows (code
    // 5)".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "erreur Windows";
    return text + " (code " + std::to_string(code) + ")";
}

// The target and user names the Credential Manager accepts; anything else cannot even be opened.
struct Names {
    std::wstring target;
    std::wstring user;
};

// Fills `refusal` only when it returns nullopt. The limits are compared after widening, so they
// count UTF-16 units and not UTF-8 bytes: "é" is two bytes but one unit.
std::optional<Names> names(const std::string& account, const std::string& service,
                           std::string& refusal) {
    auto target = toWide(account + "." + service);
    auto user = toWide(account);
    if (!target || !user) {
        refusal = "nom d'entrée invalide";
        return std::nullopt;
    }
    if (target->empty() || target->size() > CRED_MAX_GENERIC_TARGET_NAME_LENGTH) {
        refusal = "nom de cible trop long ou vide";
        return std::nullopt;
    }
    if (user->size() > CRED_MAX_USERNAME_LENGTH) {
        refusal = "nom d'utilisateur trop long";
        return std::nullopt;
    }
    return Names{std::move(*target), std::move(*user)};
}

}  // namespace

WindowsCredentialStore::WindowsCredentialStore(std::string service)
    : service_(std::move(service)) {}

StoreResult WindowsCredentialStore::read(const std::string& account) {
    std::string refusal;
    const auto entry = names(account, service_, refusal);
    if (!entry) return StoreResult::unavailable(refusal);

    PCREDENTIALW raw = nullptr;
    if (!CredReadW(entry->target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) return StoreResult::notFound();
        return StoreResult::failed(systemMessage(code));
    }
    std::unique_ptr<CREDENTIALW, CredFreer> credential(raw);
    // Each UTF-16 unit takes two bytes, so an odd size cannot come from write(), though another
    // program may have stored such a credential under this target.
    if (credential->CredentialBlobSize % 2 != 0)
        return StoreResult::failed("secret mal encodé (UTF-16 attendu)");
    // The blob is not guaranteed to be aligned for wchar_t: copy it out.
    std::vector<wchar_t> text(credential->CredentialBlobSize / 2);
    if (!text.empty())
        std::memcpy(text.data(), credential->CredentialBlob, credential->CredentialBlobSize);
    auto utf8 = toUtf8(text.data(), text.size());
    if (!utf8) return StoreResult::failed("secret mal encodé (UTF-16 attendu)");
    return StoreResult::ok(std::move(*utf8));
}

StoreResult WindowsCredentialStore::write(const std::string& account, const std::string& secret) {
    std::string refusal;
    auto entry = names(account, service_, refusal);
    if (!entry) return StoreResult::unavailable(refusal);
    auto wide = toWide(secret);
    if (!wide) return StoreResult::failed("secret mal encodé (UTF-8 attendu)");
    // The limit applies to the widened bytes: 1280 units make 2560 bytes and still fit, 1281 are
    // refused. A character outside the Basic Multilingual Plane uses two units.
    const DWORD blobSize = static_cast<DWORD>(wide->size() * sizeof(wchar_t));
    if (blobSize > kMaxSecretBytes)
        return StoreResult::failed("secret trop long pour le gestionnaire d'identification");

    std::wstring comment = L"Orbeka Desktop session";
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    // CREDENTIALW holds bare, non-const pointers, so `entry`, `comment` and `wide` must be
    // writable and stay alive and unchanged until CredWriteW returns.
    credential.TargetName = entry->target.data();
    credential.UserName = entry->user.data();
    credential.Comment = comment.data();
    credential.CredentialBlobSize = blobSize;
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(wide->data());
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    // Replaces an existing credential with the same target and type, so writing an account again
    // needs no removal first.
    const BOOL written = CredWriteW(&credential, 0);
    // Taken at once, before another call can overwrite the thread's last error.
    const DWORD code = written ? 0 : GetLastError();
    // Wipes the UTF-16 copy whether or not the write succeeded; the caller's UTF-8 text is left as
    // it was.
    SecureZeroMemory(wide->data(), blobSize);
    if (!written) return StoreResult::failed(systemMessage(code));
    return StoreResult::ok();
}

StoreResult WindowsCredentialStore::remove(const std::string& account) {
    std::string refusal;
    const auto entry = names(account, service_, refusal);
    if (!entry) return StoreResult::unavailable(refusal);
    if (!CredDeleteW(entry->target.c_str(), CRED_TYPE_GENERIC, 0)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND) return StoreResult::notFound();
        return StoreResult::failed(systemMessage(code));
    }
    return StoreResult::ok();
}

}  // namespace orbeka::auth
