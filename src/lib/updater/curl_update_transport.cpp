/*
 * Fetches update data over HTTP with libcurl, either as a small text held in memory or as a stream
 * of chunks handed to the caller's sink. Both requests build a handle and a header list, apply the
 * shared options and then block in curl_easy_perform, which calls collectText or streamChunk as
 * body bytes arrive. A callback ends the transfer by returning fewer bytes than it was given;
 * libcurl reports that as CURLE_WRITE_ERROR and each request gives it its own message. HTTP error
 * statuses are returned as ordinary results, so a failure here means that the transfer itself did
 * not complete.
 */
#include "update_transport.h"

#include <curl/curl.h>

#include <memory>

namespace orbeka::updater {
namespace {

struct EasyCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

constexpr const char* kUserAgent = "orbeka-desktop-updater";

struct TextBody {
    std::string text;
    std::size_t limit = 0;
};

// Exactly `limit` bytes still fit: with a limit of 1000 and 900 held, a chunk of 100 is taken and
// one of 101 is refused whole. Checking before the append keeps the text from growing past the
// limit.
std::size_t collectText(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<TextBody*>(user);
    const std::size_t bytes = size * count;
    if (body->text.size() + bytes > body->limit) return 0;  // makes curl stop with an error
    body->text.append(data, bytes);
    return bytes;
}

// What streamChunk needs on each call: the handle, to ask about the response in progress, and the
// caller's sink. Both are borrowed and must outlive the transfer.
struct Stream {
    CURL* curl = nullptr;
    const ChunkSink* sink = nullptr;
};

// libcurl passes a write callback nothing but the bytes, so the status is asked from the handle
// for each chunk. When the sink answers false, the 0 returned differs from the size of a non-empty
// chunk and the transfer ends.
std::size_t streamChunk(char* data, std::size_t size, std::size_t count, void* user) {
    auto* stream = static_cast<Stream*>(user);
    const std::size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(stream->curl, CURLINFO_RESPONSE_CODE, &status);
    // An error page is no installer; it is read and dropped so the status can be reported.
    if (status < 200 || status > 299) return bytes;
    // libcurl gives -1 when the server announced no length. That becomes nullopt, so the sink can
    // tell an unknown length from a length of 0.
    curl_off_t length = -1;
    curl_easy_getinfo(stream->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const auto announced = length >= 0
                               ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                               : std::nullopt;
    return (*stream->sink)(std::string_view(data, bytes), announced) ? bytes : 0;
}

// Appending to a null list starts a new one, and a null result means that libcurl could not
// allocate it.
Result<HeaderList> headerList(const char* accept) {
    HeaderList list(curl_slist_append(nullptr, accept));
    if (!list) return fail("libcurl could not build the request headers");
    return list;
}

// `errorText` must hold CURL_ERROR_SIZE bytes and live through the transfer, because libcurl keeps
// the pointer. The URL is copied.
void commonOptions(CURL* h, const std::string& url, char* errorText, long connectMs,
                   bool allowHttp) {
    const char* protocols = allowHttp ? "http,https" : "https";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects follow the same list, so an https address cannot lead to plain http unless
    // `allowHttp` is set.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
}

// The buffer starts zeroed, so an empty first character means libcurl wrote no detail, and its
// general text for the code is used instead.
Failure transportFailure(CURLcode code, const char* errorText) {
    return fail(errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code)));
}

}  // namespace

CurlUpdateTransport::CurlUpdateTransport() : CurlUpdateTransport(Limits{}) {}

// Must run before a handle is created. libcurl counts these calls, and the destructor's cleanup
// balances this one.
CurlUpdateTransport::CurlUpdateTransport(Limits limits) : limits_(limits) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlUpdateTransport::~CurlUpdateTransport() { curl_global_cleanup(); }

Result<FetchedText> CurlUpdateTransport::get(const std::string& url) {
    Easy curl(curl_easy_init());
    if (!curl) return fail("libcurl could not start a request");
    auto headers = headerList("Accept: application/json");
    if (!headers.ok()) return fail(headers.error());
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    TextBody body{{}, limits_.maxManifestBytes};
    commonOptions(h, url, errorText, static_cast<long>(limits_.connect.count()), limits_.allowHttp);
    // curl_easy_setopt is variadic and converts nothing, so the count has to be cast to the `long`
    // this option reads.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.checkTotal.count()));
    // libcurl does not copy the list: `headers` has to stay in scope until curl_easy_perform
    // returns.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.value().get());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectText);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(h);
    // collectText refuses data only at the size limit, hence this message.
    if (code == CURLE_WRITE_ERROR) return fail("the update response is too large");
    if (code != CURLE_OK) return transportFailure(code, errorText);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return FetchedText{static_cast<int>(status), std::move(body.text)};
}

Result<int> CurlUpdateTransport::download(const std::string& url, const ChunkSink& sink) {
    Easy curl(curl_easy_init());
    if (!curl) return fail("libcurl could not start a request");
    auto headers = headerList("Accept: application/octet-stream");
    if (!headers.ok()) return fail(headers.error());
    CURL* h = curl.get();
    char errorText[CURL_ERROR_SIZE] = {};
    Stream stream{h, &sink};
    commonOptions(h, url, errorText, static_cast<long>(limits_.connect.count()), limits_.allowHttp);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.downloadTotal.count()));
    // The total timeout caps the whole download, while these two options end one that stays below
    // the given speed for `stallTime`. libcurl reads that time in seconds, unlike the millisecond
    // timeouts.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits_.stallBytesPerSecond);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.stallTime.count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.value().get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, streamChunk);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &stream);
    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_WRITE_ERROR) return fail("the download was stopped");
    if (code != CURLE_OK) return transportFailure(code, errorText);
    // Also reached for a 404, whose body streamChunk dropped without calling the sink. The caller
    // has to look at the status before using what the sink collected.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

// 404 gives "404 Not Found"; a code without a phrase here, such as 418, gives "418 <unknown status
// code>".
std::string httpStatusText(int status) {
    const char* phrase = nullptr;
    switch (status) {
        case 200:
            phrase = "OK";
            break;
        case 201:
            phrase = "Created";
            break;
        case 202:
            phrase = "Accepted";
            break;
        case 204:
            phrase = "No Content";
            break;
        case 206:
            phrase = "Partial Content";
            break;
        case 300:
            phrase = "Multiple Choices";
            break;
        case 301:
            phrase = "Moved Permanently";
            break;
        case 302:
            phrase = "Found";
            break;
        case 303:
            phrase = "See Other";
            break;
        case 304:
            phrase = "Not Modified";
            break;
        case 307:
            phrase = "Temporary Redirect";
            break;
        case 308:
            phrase = "Permanent Redirect";
            break;
        case 400:
            phrase = "Bad Request";
            break;
        case 401:
            phrase = "Unauthorized";
            break;
        case 403:
            phrase = "Forbidden";
            break;
        case 404:
            phrase = "Not Found";
            break;
        case 405:
            phrase = "Method Not Allowed";
            break;
        case 406:
            phrase = "Not Acceptable";
            break;
        case 408:
            phrase = "Request Timeout";
            break;
        case 409:
            phrase = "Conflict";
            break;
        case 410:
            phrase = "Gone";
            break;
        case 413:
            phrase = "Payload Too Large";
            break;
        case 416:
            phrase = "Range Not Satisfiable";
            break;
        case 429:
            phrase = "Too Many Requests";
            break;
        case 500:
            phrase = "Internal Server Error";
            break;
        case 501:
            phrase = "Not Implemented";
            break;
        case 502:
            phrase = "Bad Gateway";
            break;
        case 503:
            phrase = "Service Unavailable";
            break;
        case 504:
            phrase = "Gateway Timeout";
            break;
        default:
            break;
    }
    return std::to_string(status) + " " + (phrase ? phrase : "<unknown status code>");
}

}  // namespace orbeka::updater
