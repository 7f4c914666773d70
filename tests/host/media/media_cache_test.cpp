/*
 * Tests the media cache on both sides: downloading a remote image into media/products, and listing
 * or deleting files already there. The download tests share a loopback server whose routes each
 * answer in one particular way, and they check the result, the stored file and the absence of
 * leftovers. The remaining tests call the content type, missing-file and removal functions
 * directly on temporary folders, with no server. The error texts are compared word for word or by
 * prefix, so a change of wording in the cache has to be made here too.
 */
#include "media/media_cache.h"

#include "support/loopback_http.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

namespace orbeka::media {
namespace {

namespace fs = std::filesystem;
using orbeka::testing::LoopbackHttp;
using orbeka::testing::TempDir;

// 20,971,520 bytes, the largest body a download accepts. /exact sends just this much, and the two
// too-large routes go one byte over.
constexpr std::size_t kLimit = 20 * 1024 * 1024;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void touch(const fs::path& path, const std::string& content = "x") {
    // The parent folders come first, because ofstream does not create them.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// One server for every download case; each route is one way a server can answer.
class MediaDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& s = http.server;
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no", "text/plain");
        });
        s.Get("/jpeg", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("JPEGDATA", "image/JPEG; charset=utf-8");
        });
        s.Get("/svg", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<svg/>", "image/svg+xml");
        });
        s.Get("/untyped", [](const httplib::Request&, httplib::Response& res) {
            // The server names a type for any body it sends: an empty one goes without.
            res.status = 200;
        });
        s.Get("/exact", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kLimit, 'e'), "image/png");
        });
        // Declares one byte too many; counts what it manages to send of the body.
        s.Get("/declared-too-large", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                kLimit + 1, "image/png",
                [this](std::size_t, std::size_t length, httplib::DataSink& sink) {
                    // Small pieces let the client's refusal take effect early, so bodySent can
                    // stay well below the limit.
                    const std::string chunk(std::min<std::size_t>(length, 65536), 'd');
                    // Added before the write, so the count includes a piece the client may never
                    // have taken.
                    bodySent += chunk.size();
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        // One byte too many with no declared length.
        s.Get("/chunked-too-large", [](const httplib::Request&, httplib::Response& res) {
            // The provider is called again for each chunk after this handler has returned, so the
            // running total has to outlive the handler.
            auto sent = std::make_shared<std::size_t>(0);
            res.set_chunked_content_provider(
                "image/gif", [sent](std::size_t, httplib::DataSink& sink) {
                    if (*sent > kLimit) {
                        sink.done();
                        return true;
                    }
                    // After 320 pieces of 65,536 bytes, *sent equals kLimit and n becomes
                    // min(65536, 1) = 1. The next call finds *sent above kLimit and ends the body.
                    const std::size_t n = std::min<std::size_t>(65536, kLimit + 1 - *sent);
                    const std::string chunk(n, 'c');
                    *sent += n;
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        // Sends a little, then nothing until the test ends.
        s.Get("/stalled", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "image/png", [this](std::size_t offset, httplib::DataSink& sink) {
                    // Only the first call has offset 0. The three bytes it sends make the download
                    // fail while reading the body and not while connecting.
                    if (offset == 0) return sink.write("abc", 3);
                    // Waits in steps of 25 ms, for 5 s at most, and looks at finished each time so
                    // that the handler does not hold up the end of the test.
                    for (int i = 0; i < 200 && !finished; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(25));
                    return false;
                });
        });
        s.Get("/agent", [this](const httplib::Request& req, httplib::Response& res) {
            userAgent = req.get_header_value("User-Agent");
            res.set_content("P", "image/webp");
        });
        s.Get("/version", [this](const httplib::Request&, httplib::Response& res) {
            // Each request gets a new body, "v1" and then "v2", which shows whether the second
            // call really downloaded again.
            res.set_content("v" + std::to_string(++version), "image/png");
        });
        http.start();
    }
    // Runs before the fixture's members are destroyed, so a handler still waiting in /stalled can
    // leave its loop.
    void TearDown() override { finished = true; }

    Result<CachedMedia> cache(const std::string& url) {
        // Reads limits at the time of the call, so a test can change the deadline between
        // downloads.
        return cacheRemoteMedia(client, dir / "media", url, limits);
    }
    std::vector<fs::path> productFiles() {
        std::vector<fs::path> files;
        // directory_iterator throws on a folder that does not exist, and a refused download may
        // not have created this one.
        if (!fs::exists(dir / "media" / "products")) return files;
        for (const auto& entry : fs::directory_iterator(dir / "media" / "products"))
            files.push_back(entry.path());
        return files;
    }

    LoopbackHttp http;
    TempDir dir;
    io::CurlHttpClient client;
    io::HttpLimits limits = downloadLimits();
    // Atomic because the server's handlers and the test use these values from different threads.
    std::atomic<std::size_t> bodySent{0};
    std::atomic<bool> finished{false};
    std::atomic<int> version{0};
    std::string userAgent;
};

TEST_F(MediaDownload, RefusalsLeaveNoFileBehind) {
    struct Case {
        std::string url;
        std::string error;  // exact, or a prefix when it ends with ": "
    };
    const std::vector<Case> cases = {
        {"ftp://127.0.0.1/image.png", "Le média doit utiliser HTTP ou HTTPS"},
        {"not a url", "URL média invalide"},
        {"/relative/image.png", "URL média invalide"},
        {"http://", "URL média invalide"},
        {http.url("/missing"), "Média distant refusé: 404 Not Found"},
        {http.url("/svg"), "Type de média non pris en charge: image/svg+xml"},
        {http.url("/untyped"), "Type de média non pris en charge: "},
        {http.url("/declared-too-large"), "Le média dépasse la limite de 20 Mo"},
        {http.url("/chunked-too-large"), "Le média dépasse la limite de 20 Mo"},
        {http.url("/stalled"), "Lecture du média impossible: "},
        {"http://127.0.0.1:1/closed.png", "Téléchargement du média impossible: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Only the stalled sender should meet the deadline: a short one for every case made a
        // 20 MB stream under the sanitizers on a busy machine time out instead of being refused.
        limits.total = std::chrono::milliseconds(c.url.ends_with("/stalled") ? 700 : 20'000);
        const auto result = cache(c.url);
        ASSERT_FALSE(result.ok());
        // The unsupported-type text also ends with ": ", but for /untyped that is the whole
        // message, because the type is empty. It is therefore left out of the prefix cases and
        // compared exactly.
        if (c.error.ends_with(": ") && c.error != "Type de média non pris en charge: ") {
            EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
            // Being longer than the prefix shows that a reason follows it.
            EXPECT_GT(result.error().size(), c.error.size());
        } else {
            EXPECT_EQ(result.error(), c.error);
        }
        // Checked after each case, so the trace names the address that left a file behind.
        EXPECT_TRUE(productFiles().empty());
    }
    // The declared length alone refused it: the sender was stopped long before the end.
    EXPECT_LT(bodySent.load(), kLimit);
}

TEST_F(MediaDownload, StoresUnderTheUrlDigestWithTheTypeAsReceived) {
    const auto jpeg = cache(http.url("/jpeg"));
    ASSERT_TRUE(jpeg.ok()) << jpeg.error();
    // The type is reported just as the server sent it, with its capitals and its parameter. Only
    // the choice of extension ignores them, which is why the file below ends in .jpg.
    EXPECT_EQ(jpeg.value().mimeType, "image/JPEG; charset=utf-8");
    EXPECT_EQ(jpeg.value().byteSize, 8u);
    const fs::path expected =
        dir / "media" / "products" / (mediaBaseName(http.url("/jpeg")) + ".jpg");
    EXPECT_EQ(fs::path(jpeg.value().localPath), expected);
    EXPECT_EQ(readFile(expected), "JPEGDATA");
    EXPECT_EQ(jpeg.value().toJson(), (Json{{"localPath", expected.string()},
                                           {"mimeType", "image/JPEG; charset=utf-8"},
                                           {"byteSize", 8}}));

    // A body of exactly kLimit bytes is still accepted: the limit is inclusive.
    const auto exact = cache(http.url("/exact"));
    ASSERT_TRUE(exact.ok()) << exact.error();
    EXPECT_EQ(exact.value().byteSize, kLimit);
    EXPECT_EQ(fs::file_size(exact.value().localPath), kLimit);

    ASSERT_TRUE(cache(http.url("/agent")).ok());
    EXPECT_EQ(userAgent, "Orbeka-Desktop/0.0");
    // One file each for /jpeg, /exact and /agent; a forgotten temporary file would make a fourth.
    EXPECT_EQ(productFiles().size(), 3u);  // no temporary file left
}

TEST_F(MediaDownload, SameUrlKeepsOneFileWithTheLatestContent) {
    const auto first = cache(http.url("/version"));
    const auto second = cache(http.url("/version"));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first.value().localPath, second.value().localPath);
    // The path is the same for both calls, so "v2" means that the second download replaced the
    // first file's content.
    EXPECT_EQ(readFile(second.value().localPath), "v2");
    // A trailing slash or letter case makes another URL, hence another file.
    EXPECT_NE(mediaBaseName(http.url("/version")), mediaBaseName(http.url("/version/")));
    EXPECT_NE(mediaBaseName(http.url("/version")), mediaBaseName(http.url("/Version")));
    // The two comparisons above only compute names and download nothing, so a single file is still
    // expected.
    EXPECT_EQ(productFiles().size(), 1u);
}

TEST_F(MediaDownload, SimultaneousCallsForOneUrlNeverShareAFile) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread fills its own slot and the vector never
    // reallocates under them. The optional lets a slot stay empty until its result arrives.
    std::vector<std::optional<Result<CachedMedia>>> results(4);
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = cache(http.url("/exact")); });
    // The results are read only after every thread has been joined.
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        ASSERT_TRUE(r->ok()) << r->error();
        EXPECT_EQ(fs::file_size(r->value().localPath), kLimit);
    }
    // Comparing the whole content catches a gap filled with zero bytes, which the file size alone
    // would not show.
    EXPECT_EQ(readFile(results[0]->value().localPath), std::string(kLimit, 'e'));
}

TEST(MediaContentType, ExtensionTable) {
    // Letter case, surrounding blanks and parameters do not matter, so " IMAGE/PNG ; q=1" gives
    // "png". The match is on the whole type, which rules out "image/pngx". A control character or
    // a non-ASCII byte gives no extension, even when it stands in a parameter after a good type.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"image/jpeg", "jpg"},
        {"image/jpg", "jpg"},
        {" IMAGE/PNG ; q=1", "png"},
        {"image/gif", "gif"},
        {"image/webp", "webp"},
        {"image/bmp", "bmp"},
        {"\timage/avif", "avif"},
        {"image/svg+xml", std::nullopt},
        {"", std::nullopt},
        {"image/pngx", std::nullopt},
        {"image/png\x01", std::nullopt},
        {"image/png; name=\xc3\xa9", std::nullopt},
    };
    for (const auto& [value, extension] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(extensionForContentType(value), extension);
    }
}

TEST(MissingCachedMedia, KeepsWhatIsNotARegularFileInOrder) {
    TempDir dir;
    touch(dir / "a.png");
    touch(dir / "c.png");
    fs::create_directory(dir / "folder");
    // Links are followed: this one leads to a regular file and counts as present, while the
    // dangling one below counts as missing.
    fs::create_symlink(dir / "c.png", dir / "link.png");
    fs::create_symlink(dir / "gone.png", dir / "dangling.png");
    const auto p = [&](const char* name) { return (dir / name).string(); };
    EXPECT_EQ(
        missingCachedMedia(
            {p("gone.png"), p("a.png"), p("folder"), p("link.png"), p("dangling.png"), p("b.png")}),
        (std::vector<std::string>{p("gone.png"), p("folder"), p("dangling.png"), p("b.png")}));
    EXPECT_TRUE(missingCachedMedia({}).empty());
}

TEST(RemoveCachedMedia, DeletesOnlyInsideTheRoot) {
    TempDir dir;
    const fs::path root = dir / "media";
    const fs::path cached = root / "products" / "a.png";
    touch(cached);
    touch(dir / "outside.png");
    touch(dir / "media-other" / "b.png");  // shares the root's name as a text prefix
    // The link lies inside the root but its target does not, so a check on the path's text alone
    // would let it through.
    fs::create_symlink(dir / "outside.png", root / "products" / "escape.png");
    const auto s = [](const fs::path& p) { return p.string(); };

    struct Case {
        std::string path;
        std::string error;  // empty: removed (or skipped)
    };
    // The second row begins with the root's text but climbs out through "..", ending at
    // outside.png. The products folder lies inside the root, so it passes the location check and
    // fails at the deletion; a.png is still in it then, because the cached row comes last. A path
    // that was never there counts as success.
    const std::vector<Case> cases = {
        {s(dir / "outside.png"), "Suppression refusée hors du cache média"},
        {s(root / "products" / ".." / ".." / "outside.png"),
         "Suppression refusée hors du cache média"},
        {s(root / "products" / "escape.png"), "Suppression refusée hors du cache média"},
        {s(dir / "media-other" / "b.png"), "Suppression refusée hors du cache média"},
        {s(root / "products"), "Suppression du média impossible: "},
        {s(root / "products" / "never-there.png"), ""},
        {s(cached), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each path gets a call of its own, since a failure stops the rest of a list.
        const Done removed = removeCachedMedia(root, {c.path});
        if (c.error.empty()) {
            EXPECT_TRUE(removed.ok()) << removed.error();
        } else {
            ASSERT_FALSE(removed.ok());
            EXPECT_TRUE(removed.error().starts_with(c.error)) << removed.error();
        }
    }
    // The end state confirms the messages: only the cached file is gone, and the refused paths are
    // untouched.
    EXPECT_FALSE(fs::exists(cached));
    EXPECT_TRUE(fs::exists(dir / "outside.png"));
    EXPECT_TRUE(fs::exists(dir / "media-other" / "b.png"));
    EXPECT_TRUE(fs::is_directory(root / "products"));
}

TEST(RemoveCachedMedia, StopsAtTheFirstFailureKeepingEarlierDeletions) {
    TempDir dir;
    const fs::path root = dir / "media";
    touch(root / "products" / "a.png");
    touch(root / "products" / "c.png");
    touch(dir / "outside.png");
    // The refused path stands in the middle: a.png is deleted before it, and c.png after it is
    // never reached. Nothing is rolled back.
    const Done removed = removeCachedMedia(
        root, {(root / "products" / "a.png").string(), (dir / "outside.png").string(),
               (root / "products" / "c.png").string()});
    // Success is turned into an empty string, so an unexpected one fails the comparison without
    // asking for an error that is not there.
    EXPECT_EQ(removed.ok() ? "" : removed.error(), "Suppression refusée hors du cache média");
    EXPECT_FALSE(fs::exists(root / "products" / "a.png"));
    EXPECT_TRUE(fs::exists(root / "products" / "c.png"));
}

TEST(RemoveCachedMedia, NeedsTheRootToExistEvenForNoPaths) {
    TempDir dir;
    // TempDir makes only the outer folder, so the media root does not exist and the empty list
    // still fails.
    const Done removed = removeCachedMedia(dir / "media", {});
    ASSERT_FALSE(removed.ok());
    EXPECT_TRUE(removed.error().starts_with("Cache média indisponible: ")) << removed.error();
    EXPECT_GT(removed.error().size(), std::string("Cache média indisponible: ").size());
}

}  // namespace
}  // namespace orbeka::media
