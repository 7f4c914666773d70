/*
 * Tests the media folder's gate in two layers. assetFilePath() judges a request by its text alone,
 * with the path style as an argument, so the Windows rules are tested on any system.
 * resolveAssetPath() then works on real files, where links, folders and file kinds count too. The
 * last test covers the content type given to each image extension.
 */
#include "app/asset_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace orbeka;

namespace {

// `urlPath` is the request still percent-encoded; `file` is the decoded path expected back, in the
// request's own spelling.
struct LexicalCase {
    const char* urlPath;
    const char* file;  // nullptr: refused
};

// The checks do not stop at a failure, so every case in the list is tried, and the trace names the
// one that failed.
void expectLexical(const char* root, PathStyle style, std::initializer_list<LexicalCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.urlPath);
        const auto file = assetFilePath(root, c.urlPath, style);
        if (c.file) {
            EXPECT_EQ(file, std::optional<std::string>(c.file));
        } else {
            EXPECT_EQ(file, std::nullopt);
        }
    }
}

}  // namespace

// Two spellings are accepted: the whole path encoded behind the URL's slash, where "/%2Fdata..."
// gives "/data...", and the plain path. The folder itself is refused, as are dot segments, doubled
// slashes, backslashes and a zero byte, even where the path would end up inside the folder.
TEST(AssetFilePath, RefusesEscapingFormsOfPosixPathsByTheirTextAlone) {
    expectLexical("/data/orbeka/media", PathStyle::Posix,
                  {
                      {"/%2Fdata%2Forbeka%2Fmedia%2Fab%2Fx.png", "/data/orbeka/media/ab/x.png"},
                      {"/data/orbeka/media/x.png", "/data/orbeka/media/x.png"},
                      {"/data/orbeka/media/../../secret.png", nullptr},
                      {"/data/orbeka/media/ab/%2e%2E/x.png", nullptr},
                      {"/%2Fdata%2Forbeka%2Fmedia%2F..%2F..%2Fsecret.png", nullptr},
                      {"/data/orbeka/media/./x.png", nullptr},
                      {"/data/orbeka/media/ab%5C..%5Cx.png", nullptr},
                      {"///data/orbeka/media/x.png", nullptr},
                      {"/%2F%2Fserver%2Fshare%2Fx.png", nullptr},
                      {"/data/orbeka/media//x.png", nullptr},
                      {"/data/orbeka/media-other/x.png", nullptr},
                      {"/data/orbeka/x.png", nullptr},
                      {"/data/orbeka/media", nullptr},
                      {"/data/orbeka/media/x.png%00.jpg", nullptr},
                      {"data/orbeka/media/x.png", nullptr},
                      {"", nullptr},
                  });
}

// The second case shows that letter case and slash direction do not matter for the match, while
// the result keeps the request's spelling. "/C%3AUsers..." decodes to "C:Users...", which Windows
// resolves against the drive's current folder. The last cases are names Windows reads differently
// from their text: it drops trailing dots and spaces, takes a colon as a stream, and treats CON
// and com1 as devices even with an extension.
TEST(AssetFilePath, RefusesUncDeviceAndDriveRelativeWindowsPathsByTheirTextAlone) {
    expectLexical(
        "C:\\Users\\Ana\\media", PathStyle::Windows,
        {
            {"/C%3A%5CUsers%5CAna%5Cmedia%5Cab%5Cx.png", "C:\\Users\\Ana\\media\\ab\\x.png"},
            {"/c:/users/ana/MEDIA/x.png", "c:/users/ana/MEDIA/x.png"},
            {"/%5C%5Cattacker%5Cshare%5Cx.png", nullptr},
            {"//attacker/share/x.png", nullptr},
            {"/%5C%5C%3F%5CC%3A%5CUsers%5CAna%5Cmedia%5Cx.png", nullptr},
            {"/%5C%5C.%5CC%3A%5CUsers%5CAna%5Cmedia%5Cx.png", nullptr},
            {"/%5C%5C%3F%5CUNC%5Cattacker%5Cshare%5Cx.png", nullptr},
            {"/C%3AUsers%5CAna%5Cmedia%5Cx.png", nullptr},
            {"/%5CUsers%5CAna%5Cmedia%5Cx.png", nullptr},
            {"/D:/Users/Ana/media/x.png", nullptr},
            {"/C:/Users/Ana/media/ab/..%5C..%5Csecret.png", nullptr},
            {"/C:/Users/Ana/media/ab/%2E%2E%2F..%2Fsecret.png", nullptr},
            {"/C:/Users/Ana/media/x.png.", nullptr},
            {"/C:/Users/Ana/media/.. /x.png", nullptr},
            {"/C:/Users/Ana/media/x.png:hidden", nullptr},
            {"/C:/Users/Ana/media/CON.png", nullptr},
            {"/C:/Users/Ana/media/com1", nullptr},
            {"/C:/Users/Ana/media/*.png", nullptr},
        });
}

// With the media folder on a share, a network path is accepted if server, share and folders match,
// ignoring case. The "\\?\UNC\" spelling is refused although it names the same share.
TEST(AssetFilePath, TakesAUncPathOnlyBelowAMediaFolderOnThatShare) {
    expectLexical(
        "\\\\fs\\profiles\\ana\\media", PathStyle::Windows,
        {
            {"/%5C%5Cfs%5Cprofiles%5Cana%5Cmedia%5Cx.png", "\\\\fs\\profiles\\ana\\media\\x.png"},
            {"/%5C%5CFS%5CProfiles%5Cana%5Cmedia%5Cx.png", "\\\\FS\\Profiles\\ana\\media\\x.png"},
            {"/%5C%5Cattacker%5Cprofiles%5Cana%5Cmedia%5Cx.png", nullptr},
            {"/%5C%5C%3F%5CUNC%5Cfs%5Cprofiles%5Cana%5Cmedia%5Cx.png", nullptr},
            {"/%5C%5C.%5Cfs%5Cprofiles%5Cana%5Cmedia%5Cx.png", nullptr},
            {"/C:/fs/profiles/ana/media/x.png", nullptr},
        });
}

TEST(AssetPath, ServesImagesWhoseRealPathStaysInsideTheMediaFolder) {
    const fs::path tmp =
        fs::temp_directory_path() /
        ("orbeka-asset-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // An earlier run may have left a folder of the same name, and creating a link that already
    // exists would throw.
    fs::remove_all(tmp);
    const fs::path root = tmp / "media";
    const auto write = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    };
    write(root / "ab" / "image.png");
    write(root / "notes.txt");
    write(root / "logo.svg");
    write(root / "store.db");
    write(tmp / "outside" / "other.png");
    // A folder with an image's extension: the name alone would pass, but it is not a file.
    fs::create_directories(root / "folder.png");
    fs::create_directories(root / "links");
    // Four links that differ in one point each: an image inside the folder, an image outside it, a
    // whole folder outside it, and a file inside that is no image. Only the first is served, so
    // both the place and the kind of the target count, not the link's name.
    fs::create_symlink(root / "ab" / "image.png", root / "links" / "alias.png");
    fs::create_symlink(tmp / "outside" / "other.png", root / "links" / "escape.png");
    fs::create_symlink(tmp / "outside", root / "links" / "away");
    fs::create_symlink(root / "store.db", root / "links" / "store.png");

    struct Case {
        fs::path file;
        bool served;
    };
    const Case cases[] = {
        {root / "ab" / "image.png", true},
        {root / "links" / "alias.png", true},
        {root / "links" / "escape.png", false},
        {root / "links" / "away" / "other.png", false},
        {root / "links" / "store.png", false},
        {root / "notes.txt", false},
        {root / "logo.svg", false},
        {root / "folder.png", false},
        {root / "missing.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        // The file's path is absolute, so the request starts with two slashes: the URL's own and
        // the path's.
        EXPECT_EQ(resolveAssetPath(root, "/" + c.file.string()).has_value(), c.served);
    }
    fs::remove_all(tmp);
}

// The extension is matched without regard to case, and a bare "png" has none. An empty type marks
// a kind that is not served, which includes SVG although it is an image format.
TEST(AssetPath, NamesTheContentTypeOfTheCachedImageKindsOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.png", "image/png"},
        {"a.JPG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.webp", "image/webp"},
        {"a.bmp", "image/bmp"},
        {"a.avif", "image/avif"},
        {"a.svg", ""},
        {"a.html", ""},
        {"a.db", ""},
        {"png", ""},
    };
    for (const auto& [file, type] : cases) EXPECT_EQ(assetImageType(file), type) << file;
}
