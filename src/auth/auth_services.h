#pragma once

#include "browser_launcher.h"
#include "clock.h"
#include "credential_store.h"
#include "http_client.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace orbeka::auth {

// Where the sign-in listens for the browser's redirect and how long it waits for it.
struct LoopbackSettings {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8462;
    int backlog = 128;
    std::chrono::milliseconds callbackWait = std::chrono::seconds(300);
};

// The operating-system services the authentication commands use. The host owns them and
// keeps them alive for as long as the commands may run.
struct AuthServices {
    CredentialStore& store;
    BrowserLauncher& browser;
    HttpClient& http;
    Clock& clock;
    LoopbackSettings loopback = {};
};

}  // namespace orbeka::auth
