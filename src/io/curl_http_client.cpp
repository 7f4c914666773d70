/*
 * Runs HTTP requests through libcurl, with a fresh easy handle for each one, on the calling
 * thread. stream configures the handle and blocks in curl_easy_perform while curl calls back into
 * a Transfer on stream's stack: header lines fill in the head, the first body bytes trigger the
 * head check, and accepted chunks go to the caller's sink. The callbacks leave their verdict in
 * the Transfer, and stream weighs it against curl's return code to tell a deliberate stop from a
 * failure. send builds on stream with a sink that gathers the body up to a limit.
 */
#include "io/http_client.h"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orbeka::io {
namespace {

// Lets unique_ptr own the handle, so the early returns in stream release it too.
struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Header names compare without regard to case. The length test comes first so that b[i] stays in
// range, and the casts are there because tolower is undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The result is a view into the caller's text and lives no longer than that text. Curl hands over
// header lines with their line ending, so " 1234\r\n" becomes "1234".
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// What one transfer keeps between curl's callbacks.
struct Transfer {
    const HeadCheck* headCheck = nullptr;
    const ChunkSink* sink = nullptr;
    CURL* handle = nullptr;
    HttpHead head;  // the answer whose headers are arriving; reset by each status line
    // Set by decide; a transfer that fails before then reports no head.
    bool headSeen = false;
    bool decided = false;
    Streamed::Stop stop = Streamed::Stop::Completed;
    std::uint64_t bytes = 0;

    // Once per transfer, before the first byte of the final answer's body (or at its end).
    bool decide() {
        // Later chunks get the verdict already reached, without a second call of the head check.
        if (decided) return stop == Streamed::Stop::Completed;
        decided = true;
        headSeen = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        head.status = static_cast<int>(status);
        // An empty head check accepts every answer.
        if (*headCheck && !(*headCheck)(head)) stop = Streamed::Stop::ByHead;
        return stop == Streamed::Stop::Completed;
    }
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (line.rfind("HTTP/", 0) == 0) {
        t->head = HttpHead{};  // a redirect or an interim answer came before
        return bytes;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return bytes;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (sameName(name, "Content-Type")) {
        t->head.contentType = std::string(value);
    } else if (sameName(name, "Content-Length")) {
        // A length counts only if the whole value is a number that fits: "1234" is stored, while
        // "12, 12" or an overflowing value leaves contentLength unset.
        std::uint64_t length = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), length);
        if (error == std::errc() && end == value.data() + value.size())
            t->head.contentLength = length;
    }
    return bytes;
}

// A chunk is counted after the sink has taken it, so a refused one is missing from the total.
// Returning 0 for a chunk with data makes curl end with CURLE_WRITE_ERROR, which stream then
// explains by the stop recorded here.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (!t->decide()) return 0;  // makes curl stop with a write error
    if (!(*t->sink)(std::string_view(data, bytes))) {
        t->stop = Streamed::Stop::BySink;
        return 0;
    }
    t->bytes += bytes;
    return bytes;
}

// Polled by curl several times a second, also while it waits for a connection or an answer.
int abortWhenCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

// Clients built at the same moment on several threads wait here until the one setup is done.
void initialiseOnce() {
    static std::once_flag once;
    // Process-wide and never undone: other threads may still hold handles at exit.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlHttpClient::CurlHttpClient() { initialiseOnce(); }

Streamed CurlHttpClient::stream(const HttpRequest& request, const HttpLimits& limits,
                                const HeadCheck& headCheck, const ChunkSink& sink) {
    Streamed result;
    std::unique_ptr<CURL, EasyCleanup> curl(curl_easy_init());
    if (!curl) {
        result.stop = Streamed::Stop::Failed;
        result.error = "libcurl could not start a request";
        return result;
    }
    CURL* h = curl.get();

    std::vector<std::string> lines;
    bool hasContentType = false;
    for (const auto& [name, value] : request.headers) {
        // A line that ends at the colon tells curl to leave that header out, including one it
        // would add by itself.
        lines.push_back(value.empty() ? name + ":" : name + ": " + value);
        hasContentType = hasContentType || sameName(name, "Content-Type");
    }
    // A POST without a body carries no content type rather than curl's form default.
    if (request.method == "POST" && !hasContentType) lines.push_back("Content-Type:");
    std::unique_ptr<curl_slist, ListFree> headers;
    for (const auto& line : lines) {
        // On failure append returns null and leaves the old list alone, so headers still owns it
        // and frees it on return.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) {
            result.stop = Streamed::Stop::Failed;
            result.error = "libcurl could not build the request headers";
            return result;
        }
        // Append returns the head of the same list once it has an entry. Without the release,
        // reset would free the list it has just been given.
        headers.release();
        headers.reset(grown);
    }

    Transfer transfer;
    transfer.headCheck = &headCheck;
    transfer.sink = &sink;
    transfer.handle = h;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    // Keeps curl from using signals for timeouts, which would affect the whole process and its
    // other threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    const char* protocols = limits.httpsOnly ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    // Without a positive rate a slow transfer is bounded by the total time and by cancellation
    // alone.
    if (limits.stallBytesPerSecond > 0) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.stallBytesPerSecond);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTime.count()));
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The explicit size lets a body containing zero bytes go out whole. Curl keeps only the
        // pointer to the body, so request must stay unchanged until the transfer ends.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
        // Redirects are followed for GET alone; with other methods the caller receives the 3xx
        // answer itself. The protocol limit is repeated for redirects, so an https-only request
        // cannot be led on to http.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    }
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (request.cancel.stop_possible()) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);
        // The cast only satisfies curl's untyped pointer; the callback reads the token and changes
        // nothing.
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::stop_token*>(&request.cancel));
    }

    // A request cancelled beforehand skips the network and ends like one aborted midway.
    const CURLcode code =
        request.cancel.stop_requested() ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(h);
    if (code == CURLE_OK) transfer.decide();  // an answer without a body still has a head
    result.bodyBytes = transfer.bytes;
    // The head is passed on even when the transfer fails later, for example on a timeout halfway
    // through the body.
    if (transfer.headSeen) result.head = transfer.head;
    if (code == CURLE_OK) {
        // Not necessarily Completed: for an answer without a body, the head check may have refused
        // in the decide call above.
        result.stop = transfer.stop;
    } else if (code == CURLE_WRITE_ERROR && transfer.stop != Streamed::Stop::Completed) {
        result.stop = transfer.stop;
    } else {
        result.stop = Streamed::Stop::Failed;
        result.error = code == CURLE_ABORTED_BY_CALLBACK ? "request cancelled"
                       : errorText[0]                    ? std::string(errorText)
                                                         : curl_easy_strerror(code);
    }
    return result;
}

Result<HttpResponse> CurlHttpClient::send(const HttpRequest& request, const HttpLimits& limits,
                                          std::size_t maxBodyBytes) {
    std::string body;
    const Streamed streamed = stream(request, limits, {}, [&](std::string_view chunk) {
        // A body of exactly maxBodyBytes fits. With a limit of 10 and 8 bytes held, a chunk of 2
        // is taken and a chunk of 3 ends the transfer.
        if (body.size() + chunk.size() > maxBodyBytes) return false;
        body.append(chunk);
        return true;
    });
    if (streamed.stop == Streamed::Stop::BySink) return fail("response body too large");
    if (streamed.stop == Streamed::Stop::Failed) return fail(streamed.error);
    // The head is set here, because a transfer that ends well has been through decide. An error
    // status such as 404 is returned as a response, not as a failure.
    return HttpResponse{streamed.head->status, std::move(body), streamed.head->contentType};
}

}  // namespace orbeka::io
