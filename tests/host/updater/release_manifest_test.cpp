/*
 * Checks how a JSON release manifest is read, which bodies are refused and with which exact
 * message. Reading has two stages: parseReleaseManifest judges the body as a whole, and releaseFor
 * then picks one platform's entry from the result and judges its url and signature. A fault inside
 * an entry therefore shows up only when that platform is asked for. The date check and the
 * platform key are also tested on their own, without a manifest.
 */
#include "updater/release_manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace orbeka::updater {
namespace {

constexpr const char* kGood = R"({
  "version": "0.2.0",
  "notes": "Corrections du ticket",
  "pub_date": "2026-12-01T09:30:00Z",
  "platforms": {
    "linux-x86_64": {"url": "https://dl.example/Orbeka_0.2.0.AppImage", "signature": "c2ln"},
    "windows-x86_64": {"url": "https://dl.example/Orbeka_0.2.0.msi", "signature": "d2lu"}
  }
})";

TEST(ReleaseManifest, ReadsVersionNotesDateAndThePlatformEntry) {
    auto manifest = parseReleaseManifest(kGood);
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(manifest.value().version, "0.2.0");
    EXPECT_EQ(manifest.value().notes, "Corrections du ticket");
    EXPECT_EQ(manifest.value().pubDate, "2026-12-01T09:30:00Z");

    auto linux = releaseFor(manifest.value(), "linux-x86_64");
    ASSERT_TRUE(linux.ok()) << linux.error();
    EXPECT_EQ(linux.value().url, "https://dl.example/Orbeka_0.2.0.AppImage");
    EXPECT_EQ(linux.value().signature, "c2ln");
    EXPECT_EQ(releaseFor(manifest.value(), "windows-x86_64").value().signature, "d2lu");

    // A platform the feed doesn't list is an error of the lookup, not of the parse, and the
    // message has to name the key that was asked for.
    auto missing = releaseFor(manifest.value(), "darwin-aarch64");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("darwin-aarch64"), std::string::npos);
}

TEST(ReleaseManifest, OptionalFieldsAndATaggedVersion) {
    auto manifest =
        parseReleaseManifest(R"({"version":"v1.0.0-rc.1","notes":null,"platforms":{}})");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    // The leading v of a tag is dropped, so v1.0.0-rc.1 is stored as 1.0.0-rc.1. That matters
    // because parseSemVer refuses a text that still has it.
    EXPECT_EQ(manifest.value().version, "1.0.0-rc.1");
    // A null `notes` reads as empty text, while an absent `pub_date` stays an empty optional.
    EXPECT_EQ(manifest.value().notes, "");
    EXPECT_FALSE(manifest.value().pubDate.has_value());
}

// Pairs an input with the full error text it must cause. In one test the body is a whole manifest,
// in the other just the value of a platform entry.
struct BadManifest {
    const char* body;
    const char* error;
};

TEST(ReleaseManifest, EveryMalformedBodyHasItsMessage) {
    // Messages are compared in full, including the JSON parser's own wording. The first body
    // starts like null, so the parser gives up at its second character, hence column 2 and the
    // last read 'no'. Date errors quote the offending value and lack the "failed to deserialize"
    // prefix; 2026-02-30 shows that the day is checked against the calendar.
    const BadManifest cases[] = {
        {"not json",
         "failed to deserialize update response: parse error at line 1, column 2: syntax error "
         "while parsing value - invalid literal; last read: 'no'"},
        {"[1]", "failed to deserialize update response: expected a JSON object"},
        {R"({"platforms":{}})", "failed to deserialize update response: missing field `version`"},
        {R"({"version":2,"platforms":{}})",
         "failed to deserialize update response: invalid type for `version`: expected a string"},
        {R"({"version":"0.2","platforms":{}})",
         "failed to deserialize update response: invalid semantic version `0.2`"},
        {R"({"version":"0.2.0","notes":5,"platforms":{}})",
         "failed to deserialize update response: invalid type for `notes`: expected a string"},
        {R"({"version":"0.2.0"})",
         "failed to deserialize update response: missing field `platforms`"},
        {R"({"version":"0.2.0","platforms":[]})",
         "failed to deserialize update response: invalid type for `platforms`: expected an "
         "object"},
        {R"({"version":"0.2.0","pub_date":"yesterday","platforms":{}})",
         "invalid value for `pub_date`: yesterday"},
        {R"({"version":"0.2.0","pub_date":"2026-02-30T10:00:00Z","platforms":{}})",
         "invalid value for `pub_date`: 2026-02-30T10:00:00Z"},
        {R"({"version":"0.2.0","pub_date":"2026-02-01T10:00:00","platforms":{}})",
         "invalid value for `pub_date`: 2026-02-01T10:00:00"},
        {R"({"version":"0.2.0","pub_date":12,"platforms":{}})", "invalid value for `pub_date`: 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto manifest = parseReleaseManifest(c.body);
        ASSERT_FALSE(manifest.ok());
        EXPECT_EQ(manifest.error(), c.error);
    }
}

TEST(ReleaseManifest, APlatformEntryNeedsItsUrlAndSignature) {
    const BadManifest cases[] = {
        {R"({"url":"https://dl.example/a.sh"})",
         "the `signature` field was not set on the updater response"},
        {R"({"signature":"c2ln"})", "the `url` field was not set on the updater response"},
        {R"({"url":"","signature":"c2ln"})", "the `url` field was not set on the updater response"},
        {R"({"url":7,"signature":"c2ln"})", "the `url` field was not set on the updater response"},
        {R"("https://dl.example/a.sh")",
         "failed to deserialize update response: invalid type for platform `linux-x86_64`: "
         "expected an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The two closing braces end `platforms` and the manifest, so a fragment only has to be
        // one complete JSON value.
        const std::string body =
            std::string(R"({"version":"0.2.0","platforms":{"linux-x86_64":)") + c.body + "}}";
        auto manifest = parseReleaseManifest(body);
        // The parse has to succeed even with a broken entry, otherwise the error below would come
        // from the wrong stage.
        ASSERT_TRUE(manifest.ok()) << manifest.error();
        auto release = releaseFor(manifest.value(), "linux-x86_64");
        ASSERT_FALSE(release.ok());
        EXPECT_EQ(release.error(), c.error);
    }
}

TEST(ReleaseManifest, DatesNeedTheFullTimeAndAnOffset) {
    // Accepted forms include second 60, a fraction, a space or lower-case t as separator, and
    // February 29 in the leap year 2024.
    for (const char* good : {"2026-12-01T09:30:00Z", "2024-02-29T23:59:60.123+01:00",
                             "2026-12-01 09:30:00-05:30", "2026-12-01t09:30:00z"})
        EXPECT_TRUE(isRfc3339DateTime(good)) << good;
    // Refused are February 29 in 2025, month 13, hour 24, a dot without digits after it, an offset
    // without its colon and a trailing space.
    for (const char* bad :
         {"2026-12-01", "2025-02-29T10:00:00Z", "2026-13-01T10:00:00Z", "2026-12-01T24:00:00Z",
          "2026-12-01T10:00:00.Z", "2026-12-01T10:00:00+0100", "2026-12-01T10:00:00Z ", ""})
        EXPECT_FALSE(isRfc3339DateTime(bad)) << bad;
}

TEST(ReleaseManifest, ThePlatformKeyIsOsHyphenArch) {
    const auto key = currentPlatformKey();
    const auto os = key.substr(0, key.find('-'));
    // Without a hyphen find gives npos, and npos + 1 wraps to 0, so os and arch would both be the
    // whole key. A bare "linux" would pass the first check and fail the second.
    const auto arch = key.substr(key.find('-') + 1);
    EXPECT_TRUE(os == "windows" || os == "linux" || os == "darwin") << key;
    EXPECT_TRUE(arch == "x86" || arch == "x86_64" || arch == "arm" || arch == "aarch64") << key;
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(key, "linux-x86_64");
#endif
}

}  // namespace
}  // namespace orbeka::updater
