/*
 * Performs blocking HTTP requests through libcurl. Each send builds its own handle, header list
 * and body buffer, sets the options, runs the transfer and turns curl's result into a response or
 * an error text. During the transfer curl calls back into collect, which enforces the size limit,
 * and into abortWhenCancelled, which watches the caller's stop token. Concurrent sends share only
 * the limits, which do not change after construction.
 */
#include "http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace orbeka::auth {
namespace {

struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Body {
    std::string text;
    std::size_t limit = 0;
};

// Returning a count other than the one offered is how a write callback stops curl. With a limit of
// 10 and 6 bytes held, a chunk of 4 is kept and a chunk of 5 ends the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const std::size_t bytes = size * count;
    if (body->text.size() + bytes > body->limit) return 0;  // makes curl stop with an error
    body->text.append(data, bytes);
    return bytes;
}

// Polled by curl several times a second, also while it waits for a connection or an answer.
int abortWhenCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

// HTTP header names are case-insensitive, so "content-type" counts as "Content-Type". The cast to
// unsigned char is needed because tolower is undefined for negative values.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Limits{}) {}

CurlHttpClient::CurlHttpClient(Limits limits) : limits_(limits) {
    // Paired with the cleanup in the destructor; libcurl counts these calls, and the deleted copy
    // operations keep the pairs matched.
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlHttpClient::~CurlHttpClient() { curl_global_cleanup(); }

Result<HttpResponse> CurlHttpClient::send(const HttpRequest& request) {
    std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
    if (!curl) return fail("libcurl could not start a request");
    CURL* h = curl.get();

    std::vector<std::string> lines;
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        // To curl, "Name:" with nothing after the colon means leaving that header out, not sending
        // it empty.
        lines.push_back(value.empty() ? name + ":" : name + ": " + value);
        hasContentType = hasContentType || sameName(name, "Content-Type");
    }
    // A POST without a body carries no content type rather than curl's form default.
    if (request.method == "POST" && !hasContentType) lines.push_back("Content-Type:");
    std::unique_ptr<curl_slist, ListFree> headers;
    for (const auto& line : lines) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) return fail("libcurl could not build the request headers");
        // The append returns the head of the whole list, so the old pointer is released first; a
        // plain reset would free the nodes just extended. On failure the old list is still owned
        // and gets freed.
        headers.release();
        headers.reset(grown);
    }

    Body body{{}, static_cast<std::size_t>(limits_.maxBodyBytes)};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    // Keeps curl from using signals for time-outs, which do not mix with several worker threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // A default-constructed token can never be stopped, so such requests run without the progress
    // callback.
    if (request.cancel.stop_possible()) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::stop_token*>(&request.cancel));
    }
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        // curl keeps this pointer without copying, so the request must stay unchanged until the
        // transfer ends. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
        // Only plain reads follow redirects; a token request is never re-sent elsewhere.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    // A request cancelled beforehand fails here without opening a connection.
    if (request.cancel.stop_requested()) return fail("request cancelled");
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        if (code == CURLE_WRITE_ERROR) return fail("response body too large");
        if (code == CURLE_ABORTED_BY_CALLBACK) return fail("request cancelled");
        // The error buffer holds the more specific text but may be left blank, hence the fallback.
        return fail(errorText[0] ? std::string(errorText) : curl_easy_strerror(code));
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{static_cast<int>(status), std::move(body.text)};
}

}  // namespace orbeka::auth
