/*
 * Checks the parsing and ordering of semantic versions, on which the updater's decision about what
 * counts as newer depends. The ordering tests go through one helper that parses two texts and
 * compares the results; the last test covers parsing alone, with texts that must be refused.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbeka::updater {
namespace {

// Reports a text that doesn't parse as a test failure naming both inputs, so the callers can pass
// plain strings.
std::strong_ordering order(const std::string& a, const std::string& b) {
    const auto x = parseSemVer(a);
    const auto y = parseSemVer(b);
    EXPECT_TRUE(x && y) << a << " / " << b;
    return compareSemVer(*x, *y);
}

TEST(SemVer, PrecedenceFollowsTheSemanticVersioningRules) {
    // Each is lower than the next.
    const std::vector<std::string> ascending = {
        "0.0.9",      "0.1.0-alpha",  "0.1.0-alpha.1", "0.1.0-alpha.beta",
        "0.1.0-beta", "0.1.0-beta.2", "0.1.0-beta.11", "0.1.0-rc.1",
        "0.1.0",      "0.1.1",        "0.2.0",         "0.10.0",
        "1.0.0",      "2.0.0",        "10.0.0"};
    // Compares neighbours in both directions, so a comparison that is right only one way round
    // fails. Writing i + 1 < size() avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        SCOPED_TRACE(ascending[i] + " < " + ascending[i + 1]);
        EXPECT_EQ(order(ascending[i], ascending[i + 1]), std::strong_ordering::less);
        EXPECT_EQ(order(ascending[i + 1], ascending[i]), std::strong_ordering::greater);
    }
}

TEST(SemVer, BuildMetadataTakesNoPartInOrdering) {
    EXPECT_EQ(order("0.1.0+build.7", "0.1.0"), std::strong_ordering::equal);
    EXPECT_EQ(order("0.1.0-rc.1+a", "0.1.0-rc.1+b"), std::strong_ordering::equal);
    // The larger metadata, 999, must not outweigh the higher minor version.
    EXPECT_EQ(order("0.2.0+1", "0.1.0+999"), std::strong_ordering::greater);
}

TEST(SemVer, NumbersCompareAsNumbersBeyondOneDigit) {
    EXPECT_EQ(order("0.1.10", "0.1.9"), std::strong_ordering::greater);
    EXPECT_EQ(order("1.0.0-rc.10", "1.0.0-rc.9"), std::strong_ordering::greater);
    // A numeric identifier sorts below an alphanumeric one.
    EXPECT_EQ(order("1.0.0-1", "1.0.0-a"), std::strong_ordering::less);
    // This is the largest unsigned 64-bit value. Compared as text it would sort below 9, and the
    // same number plus one is refused in the next test.
    EXPECT_EQ(order("18446744073709551615.0.0", "9.0.0"), std::strong_ordering::greater);
}

TEST(SemVer, RejectsWhatIsNotASemanticVersion) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
                             "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.3-a_b", "a.b.c", " 1.2.3",
                             "1.2.3 ", "-1.2.3", "v1.2.3", "18446744073709551616.0.0"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseSemVer(text).has_value());
    }
    // A leading zero is allowed in 0a because the identifier isn't purely numeric, unlike the
    // refused 01.
    EXPECT_TRUE(parseSemVer("1.2.3-0a.b-c+exp.sha.5114f85").has_value());
}

}  // namespace
}  // namespace orbeka::updater
