#include "io/url.h"

#include <gtest/gtest.h>

namespace orbeka::io {
namespace {

TEST(Url, SchemeAndAuthorityAsABrowserReadsThem) {
    struct Case {
        const char* url;
        const char* scheme;  // null: a relative reference
        const char* authority;
    };
    const Case cases[] = {
        {"HTTPS://App.Orbeka.com:8443/oauth?x#y", "https", "App.Orbeka.com:8443"},
        {"https://user:pw@host:1/path", "https", "host:1"},
        // A browser takes "\" for "/" here: the host is the one before the backslash.
        {"http://127.0.0.1\\@evil.com/", "http", "127.0.0.1"},
        {"http:\\\\evil.com\\path", "http", "evil.com"},
        {"http:///host?q", "http", "host"},
        {"http://", "http", ""},
        {"mailto:someone", "mailto", "someone"},
        {"/oauth/connect", nullptr, ""},
        {"1http://host/", nullptr, ""},
        {"app.orbeka.com/oauth", nullptr, ""},
        {"127.0.0.1:3110/x", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto scheme = urlScheme(c.url);
        // Rows without a scheme stop here, so webAuthority is not called for them and their
        // authority column is not used.
        if (!c.scheme) {
            EXPECT_FALSE(scheme);
            continue;
        }
        ASSERT_TRUE(scheme);
        EXPECT_EQ(*scheme, c.scheme);
        EXPECT_EQ(webAuthority(c.url), c.authority);
    }
}

}  // namespace
}  // namespace orbeka::io
