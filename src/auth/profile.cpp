#include "auth/profile.h"
#include "core/platform_endpoints.h"

namespace orbeka::auth {

Result<OrderedJson> parseJsonBody(std::string_view body) {
    try {
        return OrderedJson::parse(body);
    } catch (const nlohmann::json::exception& e) {
        // Drop the library's "[json.exception.parse_error.101] " tag; the rest reads on its own.
        std::string message = e.what();
        if (message.starts_with("[json.exception.")) {
            const std::size_t end = message.find("] ");
            if (end != std::string::npos) message.erase(0, end + 2);
        }
        // The parser quotes what it last read, which can be a piece of a token: keep only where
        // and why it stopped.
        if (const std::size_t quoted = message.find("; last read:"); quoted != std::string::npos)
            message.erase(quoted);
        return fail(std::move(message));
    }
}

Result<OrderedJson> fetchProfile(io::HttpClient& http, const std::string& apiUrl,
                                 const std::string& accessToken, std::stop_token cancel) {
    io::HttpRequest request;
    request.method = "GET";
    request.url = apiUrl + platform::kProfilePath;
    request.headers = {{"Authorization", "Bearer " + accessToken}, {"Accept", "application/json"}};
    request.cancel = std::move(cancel);
    auto response = http.send(request);
    if (!response.ok()) return fail("Profil indisponible: " + response.error());
    const int status = response.value().status;
    if (status == 401) return fail(kUnauthorized);
    if (status < 200 || status > 299)
        return fail("Profil indisponible: HTTP " + io::httpStatusText(status));
    auto profile = parseJsonBody(response.value().body);
    if (!profile.ok()) return fail("Profil illisible: " + profile.error());
    return profile;
}

}  // namespace orbeka::auth
