#pragma once

#include "auth/browser_launcher.h"
#include "auth/credential_store.h"
#include "io/clock.h"
#include "io/http_client.h"

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace orbeka::auth {

// Where the sign-in listens for the browser's redirect and how long it waits for it.
struct LoopbackSettings {
    // The redirect names "localhost": both loopback addresses, where the machine has them.
    std::vector<std::string> hosts = {"127.0.0.1", "::1"};
    std::uint16_t port = 8462;
    int backlog = 128;
    std::chrono::milliseconds callbackWait = std::chrono::seconds(300);
};

// The platform this build was made for. The UI names it in its calls too, but only these
// values are trusted: a page that could call the commands must not send the user's browser, the
// authorization code or the stored token anywhere else.
struct PlatformOrigins {
    std::string appUrl;
    std::string apiUrl;
    std::string clientId;
};

// The operating-system services the authentication commands use. The host owns them and
// keeps them alive for as long as the commands may run.
struct AuthServices {
    CredentialStore& store;
    BrowserLauncher& browser;
    io::HttpClient& http;
    io::Clock& clock;
    LoopbackSettings loopback = {};
    PlatformOrigins platform = {};
    // Requested when the application ends: a sign-in waiting for the browser and the requests in
    // flight give up at once, so that the process can exit and port 8462 is free again.
    std::stop_source shutdown = {};
};

}  // namespace orbeka::auth
