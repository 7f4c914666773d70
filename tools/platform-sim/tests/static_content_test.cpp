/*
 * Checks what the simulator serves besides the sync routes: a release folder, product images and
 * back-office pages. The fixture builds a temporary tree before the server exists and serves only
 * its feed subfolder, leaving one file outside as a target that must stay out of reach. Image
 * addresses are taken from the product records, and pages are opened with an embed token in the
 * query string.
 */
#include <filesystem>
#include <fstream>

#include "sim_fixture.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;

class StaticContentTest : public SimTest {
  protected:
    void configure(sim::Options& o) override {
        // The process id keeps test processes running side by side out of each other's folders.
        root_ = fs::temp_directory_path() / ("sim-releases-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "feed");
        std::ofstream(root_ / "feed" / "latest.json") << R"({"version":"0.2.0"})";
        std::ofstream(root_ / "feed" / "Orbeka_0.2.0_x64-setup.exe") << "MZ installer";
        std::ofstream(root_ / "secret.txt") << "outside";
        // The link's own name lies inside the served folder and only its target is outside, so
        // comparing path text would not be enough to refuse it.
        fs::create_symlink(root_ / "secret.txt", root_ / "feed" / "link.txt");
        o.releasesDir = (root_ / "feed").string();
    }
    void TearDown() override {
        // The server stops first, so the folder is not removed while requests could still read
        // from it.
        SimTest::TearDown();
        fs::remove_all(root_);
    }
    fs::path root_;
};

TEST_F(StaticContentTest, ReleaseFeedServesOnlyFilesOfItsFolder) {
    auto latest = http().Get("/desktop/latest.json");
    EXPECT_EQ(latest->status, 200);
    EXPECT_EQ(latest->body, R"({"version":"0.2.0"})");
    EXPECT_EQ(http().Get("/desktop/Orbeka_0.2.0_x64-setup.exe")->body, "MZ installer");
    // Four ways to fail, all answered alike: an encoded slash that climbs out of the folder, a
    // link leading outside, a dot name and a file that does not exist.
    for (const char* path : {"/desktop/..%2Fsecret.txt", "/desktop/link.txt", "/desktop/.hidden",
                             "/desktop/missing.exe"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(http().Get(path)->status, 404);
    }
    fs::remove(root_ / "feed" / "latest.json");
    // A missing latest.json means 204, unlike the 404 for a missing installer.
    EXPECT_EQ(http().Get("/desktop/latest.json")->status, 204);
}

TEST_F(StaticContentTest, ProductImagesAndTheirFallbacks) {
    json coffee = body(http().Get("/__sim/entities/cmp_1/products/prd_3"));  // broken thumbnail
    json juice = body(http().Get("/__sim/entities/cmp_1/products/prd_1"));
    auto thumb = http().Get(juice["medias"][0]["thumb"].get<std::string>());
    EXPECT_EQ(thumb->get_header_value("Content-Type"), "image/png");
    // The first eight bytes are the PNG signature; the JPEG below is recognised by its first two.
    EXPECT_EQ(thumb->body.substr(0, 8), "\x89PNG\r\n\x1a\n");
    auto full = http().Get(juice["medias"][0]["url"].get<std::string>());
    EXPECT_EQ(full->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(full->body.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(http().Get(coffee["medias"][0]["thumb"].get<std::string>())->status, 404);
    // The full image works where the thumbnail does not, which gives a client something to fall
    // back on.
    EXPECT_EQ(http().Get(coffee["medias"][0]["url"].get<std::string>())->status, 200);

    const std::string before = juice["medias"][0]["updated_at"];
    control("/__sim/mutate", {{"entity", "products"}, {"id", "prd_1"}, {"bump_image", true}});
    json bumped = body(http().Get("/__sim/entities/cmp_1/products/prd_1"));
    EXPECT_EQ(bumped["medias"][0]["thumb"], juice["medias"][0]["thumb"]) << "same URL, new version";
    // The address stays the same while the bytes change, so a cache keyed by URL alone would keep
    // the old picture.
    EXPECT_NE(http().Get(juice["medias"][0]["thumb"].get<std::string>())->body, thumb->body);
}

TEST_F(StaticContentTest, BackOfficePagesSignInFromTheEmbedToken) {
    const std::string embed = token("usr_1", "embed");
    const std::string query = "?shell=embedded&token=" + embed + "&company_id=cmp_1";
    for (const char* path :
         {"/dashboard", "/analytics", "/orders", "/customers", "/inbox", "/marketing", "/products",
          "/stocks", "/bills", "/accounting", "/settings", "/profile"}) {
        SCOPED_TRACE(path);
        auto page = http().Get(std::string(path) + query);
        ASSERT_EQ(page->status, 200);
        EXPECT_NE(page->body.find("\"source\":\"orbeka-embed\""), std::string::npos);
        EXPECT_NE(page->body.find(std::string("\"path\":\"") + path + "\""), std::string::npos);
        EXPECT_EQ(page->body.find("<nav>"), std::string::npos) << "no chrome when embedded";
    }
    EXPECT_NE(http().Get("/orders?token=" + embed)->body.find("<nav>"), std::string::npos);
    EXPECT_EQ(http().Get("/dashboard?shell=embedded&company_id=cmp_1")->status, 401);
    // An access token is refused like a missing one: these pages accept only the embed kind. A
    // good embed token used for another company gets 403 instead.
    EXPECT_EQ(http().Get("/dashboard?shell=embedded&token=" + token("usr_1", "access"))->status,
              401);
    EXPECT_EQ(http().Get("/dashboard?token=" + embed + "&company_id=cmp_2")->status, 403);
}

}  // namespace
}  // namespace simtest
