/*
 * Stands in for the network in tests: answers are registered by exact URL, and stream plays them
 * back through the same head check and sink steps as a real transfer. send gathers the body
 * through stream, so both record the request in one place. A mutex guards the answers and the
 * recorded requests.
 */
#pragma once

#include "io/http_client.h"

#include <map>
#include <mutex>

namespace orbeka::io {

// Answers each URL with what the test scripted and keeps the requests it saw. A URL with no
// answer fails like an unreachable server.
class FakeHttpClient final : public HttpClient {
  public:
    struct Answer {
        int status = 200;
        std::string body;
        std::optional<std::string> contentType;
        std::optional<std::uint64_t> contentLength;  // announced; the body's size when absent
    };

    // A second answer for the same URL replaces the first.
    void answer(const std::string& url, Answer a) {
        std::lock_guard lock(mutex_);
        answers_[url] = std::move(a);
    }
    // Returns a copy, so the caller can inspect it while other threads go on sending.
    std::vector<HttpRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    Result<HttpResponse> send(const HttpRequest& request, const HttpLimits& limits,
                              std::size_t maxBodyBytes) override {
        std::string body;
        const Streamed s = stream(request, limits, {}, [&](std::string_view chunk) {
            if (body.size() + chunk.size() > maxBodyBytes) return false;
            body.append(chunk);
            return true;
        });
        if (s.stop == Streamed::Stop::BySink) return fail("response body too large");
        if (s.stop == Streamed::Stop::Failed) return fail(s.error);
        return HttpResponse{s.head->status, std::move(body), s.head->contentType};
    }

    // Limits and the request's cancel token have no effect here.
    Streamed stream(const HttpRequest& request, const HttpLimits&, const HeadCheck& check,
                    const ChunkSink& sink) override {
        Answer a;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the lookup, so requests to unknown URLs are kept as well.
            requests_.push_back(request);
            const auto it = answers_.find(request.url);
            if (it == answers_.end()) {
                Streamed failed;
                failed.stop = Streamed::Stop::Failed;
                failed.error = "Could not connect to server";
                return failed;
            }
            // Copied so that the check and the sink run without the lock and may call this client
            // themselves.
            a = it->second;
        }
        Streamed s;
        // An announced length may differ from the body: 10 announced for "abc" still delivers 3
        // bytes.
        s.head = HttpHead{a.status, a.contentLength.value_or(a.body.size()), a.contentType};
        if (check && !check(*s.head)) {
            s.stop = Streamed::Stop::ByHead;
            return s;
        }
        // In two pieces, so that a sink sees more than one chunk.
        const std::size_t half = a.body.size() / 2;
        // Five bytes arrive as 2 and 3. A single byte gives an empty first half, which is skipped,
        // and an empty body never reaches the sink.
        for (std::string_view piece :
             {std::string_view(a.body).substr(0, half), std::string_view(a.body).substr(half)}) {
            if (piece.empty()) continue;
            if (!sink(piece)) {
                s.stop = Streamed::Stop::BySink;
                return s;
            }
            s.bodyBytes += piece.size();
        }
        return s;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<HttpRequest> requests_;
};

}  // namespace orbeka::io
