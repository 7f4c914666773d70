#include "app/asset_path.h"
#include "support.h"

#include <gtest/gtest.h>

#include <string>

namespace orbeka {
namespace {

namespace fs = std::filesystem;
using windows_test::TempDir;
using windows_test::utf8;
using windows_test::writeFile;

// "C:\x\y" as the UI writes it into an asset URL: percent-encoded after the leading "/".
std::string encoded(const std::string& path) {
    std::string out = "/";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            static const char* hex = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Every form below names, for Windows itself, a file that exists (or a device, a share, a
// stream): only the text check stands between the URL and it.
TEST(WindowsAssetPath, OnlyThePlainPathBelowTheMediaFolderIsServed) {
    TempDir dir("asset");
    // The user's folder, the way Windows spells it, and a cached name beyond ASCII.
    const fs::path root = dir / L"Zo\u00E9 \u0141\u00F3d\u017A" / "orbeka" / "media";
    writeFile(root / "ab" / "image.png", "png");
    writeFile(root / "ab" / L"caf\u00E9.png", "png");
    writeFile(dir / "secret.png", "secret");
    const std::string media = utf8(root);          // C:\users\...\orbeka\media
    const std::string rest = media.substr(2);      // \users\...\orbeka\media
    const std::string drive = media.substr(0, 2);  // C:
    const std::string image = media + "\\ab\\image.png";
    ASSERT_TRUE(fs::exists(fs::path(std::u8string(image.begin(), image.end()))));

    const struct {
        std::string url;
        bool served;
    } cases[] = {
        {encoded(image), true},
        {encoded(media + "\\ab\\caf\xC3\xA9.png"), true},
        {"/" + drive + rest + "/ab/image.png", true},
        // Windows reads each of these as the same image, or as a file outside the folder.
        {encoded(image + "."), false},
        {encoded(image + " "), false},
        {encoded(image + ". . "), false},
        {encoded(image + "::$DATA"), false},
        {encoded(media + "\\ab.\\image.png"), false},
        {encoded(media + "\\ab \\image.png"), false},
        {encoded(media + "\\ab\\..\\..\\..\\secret.png"), false},
        {"/" + drive + rest + "/ab/%2e%2e/%2e%2e/%2E%2E/secret.png", false},
        {"/" + drive + rest + "/ab/%2e%2e%5c%2e%2e%5c..%5csecret.png", false},
        {encoded(media + "\\ab\\...\\image.png"), false},
        // Drive-relative, root-relative and device forms of the same file.
        {encoded(drive + rest.substr(1) + "\\ab\\image.png"), false},
        {encoded(rest + "\\ab\\image.png"), false},
        {encoded("\\\\?\\" + image), false},
        {encoded("\\\\.\\" + image), false},
        {encoded("\\\\?\\GLOBALROOT\\DosDevices\\" + image), false},
        {encoded("\\\\localhost\\" + drive.substr(0, 1) + "$" + rest + "\\ab\\image.png"), false},
        {"//localhost/" + drive.substr(0, 1) + "$" + rest + "/ab/image.png", false},
        {encoded("\\\\127.0.0.1\\share\\image.png"), false},
        // Device names open the device in any folder, with any extension.
        {encoded(media + "\\ab\\CON.png"), false},
        {encoded(media + "\\ab\\nul.png"), false},
        {encoded(media + "\\ab\\LPT1.png"), false},
        {encoded(media + "\\ab\\com9 .png"), false},
        {encoded(media + "\\ab\\conin$.png"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto file = resolveAssetPath(root, c.url);
        EXPECT_EQ(file.has_value(), c.served) << (file ? utf8(*file) : std::string());
        if (file) {
            EXPECT_EQ(windows_test::readFile(*file), "png");
        }
    }
}

TEST(WindowsAssetPath, ADriveLetterOrFolderInAnotherCaseIsTheSameFolder) {
    TempDir dir("asset");
    const fs::path root = dir / "Media";
    writeFile(root / "x.png", "png");
    std::string lower = utf8(root / "x.png");
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto file = resolveAssetPath(root, encoded(lower));
    ASSERT_TRUE(file.has_value()) << lower;
    EXPECT_EQ(windows_test::readFile(*file), "png");
}

TEST(WindowsAssetPath, AJunctionOutOfTheFolderIsNotFollowed) {
    TempDir dir("asset");
    const fs::path root = dir / "media";
    writeFile(root / "x.png", "png");
    writeFile(dir / "outside" / "other.png", "secret");
    const fs::path link = root / "away";
    const BOOL made = CreateSymbolicLinkW(
        link.c_str(), (dir / "outside").c_str(),
        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = GetFileAttributesW(link.c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system makes no directory links";
    EXPECT_FALSE(resolveAssetPath(root, encoded(utf8(root / "away" / "other.png"))).has_value());
    EXPECT_TRUE(resolveAssetPath(root, encoded(utf8(root / "x.png"))).has_value());
}

}  // namespace
}  // namespace orbeka
