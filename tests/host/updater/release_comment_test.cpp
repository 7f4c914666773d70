/*
 * Tests the text rules around a release as tables of input and expected result: the tab-separated
 * fields of its comment, the feed addresses a build accepts, and the file name taken from a URL.
 * No server or file is involved.
 */
#include "updater/release_comment.h"

#include <gtest/gtest.h>

namespace orbeka::updater {
namespace {

TEST(ReleaseComment, ReadsTheFileVersionPackageAndPlatformFieldsInAnyOrder) {
    const std::string rest = "\tpackage:orbeka-desktop\tplatform:linux-x86_64";
    struct Case {
        std::string text;
        std::string file;
        std::string version;  // empty: refused
    };
    // Fields are split at tabs and names at the first colon, so "file:a:b.sh" gives "a:b.sh",
    // while a space instead of a tab leaves the version missing. A leading "v" is dropped from the
    // version and the unknown field "hashed" is ignored. Missing, empty and repeated fields are
    // refused.
    const Case cases[] = {
        {"timestamp:1765790000\tfile:Orbeka_1.2.0.AppImage\tversion:1.2.0" + rest,
         "Orbeka_1.2.0.AppImage", "1.2.0"},
        {"platform:linux-x86_64\tversion:v2.0.0-rc.1\tfile:a.sh\thashed\tpackage:orbeka-desktop",
         "a.sh", "2.0.0-rc.1"},
        {"file:a:b.sh\tversion:1.0.0" + rest, "a:b.sh", "1.0.0"},
        {"timestamp:1765790000\tfile:Orbeka_1.2.0.AppImage" + rest, "", ""},
        {"timestamp:1\tversion:1.0.0" + rest, "", ""},
        {"file:\tversion:1.0.0" + rest, "", ""},
        {"file:a.sh\tversion:1.0.0", "", ""},
        {"file:a.sh\tversion:1.0.0\tpackage:orbeka-desktop", "", ""},
        {"file:a.sh\tversion:1.0.0\tplatform:linux-x86_64\tpackage:", "", ""},
        {"file:a.sh version:1.0.0" + rest, "", ""},
        {"file:a.sh\tversion:1.0.0\tversion:9.0.0" + rest, "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto comment = parseReleaseComment(c.text);
        ASSERT_EQ(comment.ok(), !c.version.empty()) << (comment.ok() ? "" : comment.error());
        // A refused comment has no value to read, so the row ends here.
        if (!comment.ok()) continue;
        EXPECT_EQ(comment.value().file, c.file);
        EXPECT_EQ(comment.value().version, c.version);
        EXPECT_EQ(comment.value().package, "orbeka-desktop");
        EXPECT_EQ(comment.value().platform, "linux-x86_64");
    }
}

TEST(ReleaseComment, FeedUrlsAreHttpsOrLoopbackHttpWhenTheBuildAllowsIt) {
    struct Case {
        const char* url;
        bool strict;    // release build
        bool loopback;  // development build against the simulator
    };
    const Case cases[] = {
        {"https://downloads.orbeka.com/desktop/latest.json", true, true},
        {"HTTPS://downloads.orbeka.com:8443/desktop/latest.json", true, true},
        {"http://127.0.0.1:3110/desktop/latest.json", false, true},
        {"http://localhost/desktop/latest.json", false, true},
        {"http://[::1]:3110/desktop/latest.json", false, true},
        {"http://downloads.orbeka.com/desktop/latest.json", false, false},
        {"http://127.0.0.1.evil.com/desktop/latest.json", false, false},
        {"http://127.0.0.1@evil.com/desktop/latest.json", false, false},
        {"https://user:pw@downloads.orbeka.com/latest.json", false, false},
        {"http://localhost.evil.com:3110/", false, false},
        {"ftp://127.0.0.1/latest.json", false, false},
        {"file:///tmp/latest.json", false, false},
        {"127.0.0.1:3110/desktop/latest.json", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The second argument permits loopback http; https rows give the same result either way.
        EXPECT_EQ(isAllowedFeedUrl(c.url, false), c.strict);
        EXPECT_EQ(isAllowedFeedUrl(c.url, true), c.loopback);
    }
    // The query and fragment are cut off before the last path segment is taken; a URL without a
    // path gives an empty name.
    EXPECT_EQ(urlFileName("https://h/desktop/Orbeka_1.2.0.sh?x=1#y"), "Orbeka_1.2.0.sh");
    EXPECT_EQ(urlFileName("https://h"), "");
}

}  // namespace
}  // namespace orbeka::updater
