/*
 * Takes the updater through its three steps, check, download and install, against a local release
 * server and real minisign signatures. Check reads the feed and accepts a newer release only if
 * the signature's trusted comment fits the offer; download compares the installer's bytes with the
 * signature; install verifies the file again before the runner gets it. Each step repeats the
 * checks it depends on, so the tests also enter at later steps or change things in between. Server
 * hit counts and the fake runner's records prove what did not happen.
 */
#include "updater/updater.h"

#include "updater_fixture.h"

#include <gtest/gtest.h>

namespace orbeka::updater {
namespace {

namespace fs = std::filesystem;

using test::bigInstaller;
using test::MinisignKeys;
using test::readFile;
using test::writeFile;

class UpdaterTest : public test::UpdaterFixture {};

TEST_F(UpdaterTest, NoUpdateFromA204OrAVersionThatIsNotNewer) {
    server_.serve("/desktop/latest.json", 204);
    auto none = updater().check();
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_FALSE(none.value().has_value());

    // The running version is 0.1.0. The list holds an equal version, a lower one, a prerelease
    // that sorts below it and one that differs only in build metadata.
    for (const char* version : {"0.1.0", "0.0.9", "0.1.0-rc.1", "0.1.0+build.5"}) {
        SCOPED_TRACE(version);
        // The signature is deliberately meaningless: check must settle on "no update" from the
        // version alone, without an error about the signature.
        publish(version, "#!/bin/sh\n", "unused");
        auto found = updater().check();
        ASSERT_TRUE(found.ok()) << found.error();
        EXPECT_FALSE(found.value().has_value());
    }
    EXPECT_EQ(server_.hits("/desktop/Orbeka_0.1.0.sh"), 0);
}

TEST_F(UpdaterTest, ANewerReleaseIsDescribed) {
    // The trusted comment has to carry this version, since the helper's default vouches for 0.2.0
    // and check would refuse the mismatch.
    const auto signature = signed_("#!/bin/sh\n", false, nullptr, releaseComment("0.1.1-beta.1"));
    publish("0.1.1-beta.1", "#!/bin/sh\n", signature);
    const auto update = checkedUpdate();
    EXPECT_EQ(update.version, "0.1.1-beta.1");
    EXPECT_EQ(update.currentVersion, "0.1.0");
    EXPECT_EQ(update.notes, "Nouvelle caisse");
    EXPECT_EQ(update.date, "2026-12-01T09:30:00Z");
    EXPECT_EQ(update.release.url, server_.url("/desktop/Orbeka_0.1.1-beta.1.sh"));
    EXPECT_EQ(update.release.signature, signature);
    // The feed's JSON stays available next to the parsed fields.
    EXPECT_EQ(update.raw.at("version"), "0.1.1-beta.1");
}

TEST_F(UpdaterTest, CheckFailuresCarryTheirMessage) {
    struct Case {
        int status;
        std::string body;
        std::string error;
    };
    // Two different failing statuses share one message, while a 200 answer passes on the error
    // from reading the manifest or its platform entry.
    const Case cases[] = {
        {500, "", "update endpoint did not respond with a successful status code"},
        {404, "", "update endpoint did not respond with a successful status code"},
        {200, "{",
         "failed to deserialize update response: parse error at line 1, column 2: "
         "syntax error while parsing object key - unexpected end of input; expected "
         "string literal"},
        {200, R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"http://x/a.sh"}}})",
         "the `signature` field was not set on the updater response"},
        {200, R"({"version":"0.2.0","pub_date":"soon","platforms":{}})",
         "invalid value for `pub_date`: soon"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Serving the path again replaces the previous answer, so the same updater meets a new
        // feed in each round.
        server_.serve("/desktop/latest.json", c.status, c.body);
        auto found = updater().check();
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error(), c.error);
    }

    // An updater of its own is needed here, because the fixture builds its updater once from the
    // default settings and keeps it.
    auto noEndpoint = config();
    noEndpoint.endpoint.clear();
    auto found = Updater(noEndpoint, transport_, runner_).check();
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), "Updater does not have any endpoints set.");
}

TEST_F(UpdaterTest, DownloadVerifiesAndInstallRunsTheVerifiedFile) {
    // Over 300 KiB, so that the download arrives in several pieces and progress is reported more
    // than once.
    const auto installer = bigInstaller();
    publish("0.2.0", installer, signed_(installer));
    const auto update = checkedUpdate();

    std::uint64_t received = 0;
    int reports = 0;
    auto file = updater().download(update, [&](const DownloadProgress& p) {
        // chunkLength is the size of the latest piece and contentLength that of the whole file, so
        // the sum of the pieces must end at the installer's size.
        received += p.chunkLength;
        ++reports;
        EXPECT_EQ(p.contentLength, installer.size());
    });
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(received, installer.size());
    EXPECT_GT(reports, 1);
    EXPECT_EQ(file.value().parent_path(), downloads());
    EXPECT_EQ(file.value().extension(), ".sh");
    EXPECT_EQ(readFile(file.value()), installer);
    // Downloading alone must not start anything; installation is a separate call.
    EXPECT_TRUE(runner_.runs.empty());

    auto installed = updater().install(update, file.value());
    ASSERT_TRUE(installed.ok()) << installed.error();
    ASSERT_EQ(runner_.runs.size(), 1u);
    EXPECT_EQ(runner_.runs[0].content, installer);
    // The installer is told the digest of the bytes whose signature held, and their version.
    EXPECT_EQ(runner_.runs[0].verified.version, "0.2.0");
    // The digest is computed here independently from the original bytes, so it would expose a
    // runner that was told about different content.
    EXPECT_EQ(runner_.runs[0].verified.sha256, test::sha256Hex(installer));
    // Once the runner has succeeded the downloaded file is removed, which is why the content was
    // checked through the recorded run.
    EXPECT_FALSE(fs::exists(file.value()));
}

TEST_F(UpdaterTest, AnInstallerThatDoesNotVerifyIsDeletedAndNeverRun) {
    const std::string installer = "#!/bin/sh\necho 0.2.0\n";
    std::string flipped = installer;
    // The first line takes up indexes 0 to 9, so index 12 is the h of echo, which turns into an i.
    // The length stays the same, and only the signature can tell the two files apart.
    flipped[12] ^= 0x01;
    std::string signature = signed_(installer);

    struct Case {
        const char* name;
        std::string served;
        std::string signature;
        std::string reason;
    };
    // Both signature formats that minisign can write are covered, the current one and the legacy
    // one.
    const Case cases[] = {
        {"one byte flipped", flipped, signature, "the signature does not match the file"},
        {"legacy, one byte flipped", flipped, signed_(installer, true),
         "the signature does not match the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish("0.2.0", c.served, c.signature);
        // The check inside still succeeds, because it judges the signed comment and never sees the
        // installer's bytes. The altered byte can be noticed only once the file has been fetched.
        auto file = updater().download(checkedUpdate(), nullptr);
        ASSERT_FALSE(file.ok());
        EXPECT_TRUE(file.error().starts_with("the installer's signature was refused: " + c.reason))
            << file.error();
        // The refused file must not stay behind under any name. A folder that doesn't exist also
        // counts as 0 files.
        EXPECT_EQ(filesIn(downloads()), 0u);
    }
    EXPECT_TRUE(runner_.runs.empty());
}

TEST_F(UpdaterTest, OnlyWhatTheSignatureVouchesForIsOffered) {
    const std::string installer = "#!/bin/sh\necho 0.2.0\n";
    MinisignKeys other(dir_.path() / "other");
    ASSERT_TRUE(other.made());
    // The trusted comment is covered by the global signature.
    signed_(installer);
    // signed_ numbers its files, so the counter leads to the signature it has just written. The
    // raw text is needed here, not the Base64 that signed_ returns.
    std::string forged =
        readFile(dir_.path() / ("signed-" + std::to_string(signCount_) + ".minisig"));
    // Both texts are 13 characters long, so only the version digit changes and the layout of the
    // signature file stays valid.
    forged.replace(forged.find("version:0.2.0"), 13, "version:0.3.0");

    // The release comment of 0.2.0 with one field changed.
    const auto signedWith = [&](const std::string& field, const std::string& replacement) {
        // Takes the field out of a correct comment and signs the result, so each case differs in
        // one respect. A field that isn't found makes replace throw, so a misspelt one can't go
        // unnoticed. An empty replacement together with the leading tab removes the field and its
        // separator.
        auto comment = releaseComment("0.2.0");
        comment.replace(comment.find(field), field.size(), replacement);
        return signed_(installer, false, nullptr, comment);
    };
    // The doubled backslashes are intended: the message shows the two characters \t and not a real
    // tab.
    const std::string incomplete =
        "the release signature's trusted comment must name the file, the version, the package "
        "and the platform (timestamp:<n>\\tfile:<name>\\tversion:<x.y.z>\\tpackage:<name>"
        "\\tplatform:<os-arch>)";
    struct Case {
        const char* name;
        std::string signature;
        std::string error;
    };
    // The cases also fix the order of the checks. The comment with `file` twice lacks the package
    // and platform too, yet the duplicate is what gets reported. The forged comment names 0.3.0,
    // but the answer is a refused signature and not a version mismatch, so the comment is verified
    // before its fields are compared.
    const Case cases[] = {
        {"signed for an older version", signed_(installer, false, nullptr, releaseComment("0.1.5")),
         "the release signature is for version 0.1.5, not for the offered version 0.2.0"},
        {"signed for another file", signedWith("file:Orbeka_0.2.0.sh", "file:other.sh"),
         "the release signature is for the file other.sh, not for the offered file "
         "Orbeka_0.2.0.sh"},
        {"signed for another product",
         signedWith("package:orbeka-desktop", "package:orbeka-backoffice"),
         "the release signature is for the package orbeka-backoffice, not for orbeka-desktop"},
        {"signed for another platform",
         signedWith("platform:linux-x86_64", "platform:windows-x86_64"),
         "the release signature is for the platform windows-x86_64, not for linux-x86_64"},
        {"no version in the comment", signedWith("\tversion:0.2.0", ""), incomplete},
        {"no package in the comment", signedWith("\tpackage:orbeka-desktop", ""), incomplete},
        {"no platform in the comment", signedWith("\tplatform:linux-x86_64", ""), incomplete},
        {"a free-text comment", signed_(installer, false, nullptr, "orbeka test release"),
         incomplete},
        {"a field given twice",
         signed_(installer, false, nullptr, "file:other.sh\tfile:Orbeka_0.2.0.sh\tversion:0.2.0"),
         "the release signature's trusted comment gives `file` twice"},
        {"comment changed after signing", test::toBase64(forged),
         "the release signature was refused: the trusted comment of the signature does not "
         "verify"},
        {"another key", signed_(installer, false, &other),
         "the release signature was refused: the signature was made with the key "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish("0.2.0", installer, c.signature);
        auto found = updater().check();
        ASSERT_FALSE(found.ok());
        // Only the beginning is compared because the last message goes on with a key identifier
        // that changes with each generated key pair.
        EXPECT_TRUE(found.error().starts_with(c.error)) << found.error();
    }
    // The refusal happens during the check, so the installer must not have been requested at all.
    EXPECT_EQ(server_.hits("/desktop/Orbeka_0.2.0.sh"), 0);
    EXPECT_TRUE(runner_.runs.empty());
}

TEST_F(UpdaterTest, ADowngradeIsNeitherOfferedNorInstalled) {
    const std::string installer = "#!/bin/sh\necho 0.0.9\n";
    // The signature and its comment are valid for 0.0.9, which leaves the version as the only
    // reason to refuse.
    const auto signature = signed_(installer, false, nullptr, releaseComment("0.0.9"));
    publish("0.0.9", installer, signature);
    auto found = updater().check();
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_FALSE(found.value().has_value());

    // Even handed over directly, a genuine older release is refused at every step.
    AvailableUpdate older;
    // Built by hand to skip check, the way a caller with an old or invented result might call the
    // later steps.
    older.version = "0.0.9";
    older.currentVersion = "0.1.0";
    older.release = {server_.url("/desktop/Orbeka_0.0.9.sh"), signature};
    const std::string refusal = "the release 0.0.9 is not newer than the running version 0.1.0";
    auto file = updater().download(older, nullptr);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), refusal);
    // The file lies outside the download folder and has the right content, so install has nothing
    // but the version to object to.
    const auto waiting = dir_.path() / "Orbeka_0.0.9.sh";
    writeFile(waiting, installer);
    auto installed = updater().install(older, waiting);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), refusal);
    // The download was refused before a request was made.
    EXPECT_EQ(server_.hits("/desktop/Orbeka_0.0.9.sh"), 0);
    EXPECT_TRUE(runner_.runs.empty());
}

TEST_F(UpdaterTest, PlainHttpIsRefusedUnlessTheBuildAllowsItForLoopback) {
    const std::string installer = "#!/bin/sh\n";
    publish("0.2.0", installer, signed_(installer));
    auto strict = config();
    // The transport still allows plain http, so the refusal must come from the updater itself.
    strict.allowLoopbackHttp = false;
    auto found = Updater(strict, transport_, runner_).check();
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(),
              "the update feed must be reached over https: " + server_.url("/desktop/latest.json"));
    EXPECT_EQ(server_.hits("/desktop/latest.json"), 0);

    auto update = checkedUpdate();
    // This updater does allow http, but only for the loopback address; another host is refused.
    // The address is changed after the check, which shows that download judges it again.
    update.release.url = "http://downloads.example.com/desktop/Orbeka_0.2.0.sh";
    auto file = updater().download(update, nullptr);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), "the installer must be fetched over https: " + update.release.url);
}

TEST_F(UpdaterTest, AnInstallerChangedAfterItsDownloadIsDeletedAndNotRun) {
    const std::string installer = "#!/bin/sh\necho 0.2.0\n";
    publish("0.2.0", installer, signed_(installer));
    const auto update = checkedUpdate();
    auto file = updater().download(update, nullptr);
    ASSERT_TRUE(file.ok()) << file.error();

    // Swaps the file between the two steps. The content is only data here, since the fake runner
    // reads installers and never executes them.
    writeFile(file.value(), "#!/bin/sh\nrm -rf ~\n");
    auto installed = updater().install(update, file.value());
    ASSERT_FALSE(installed.ok());
    // Install has to verify the bytes as they are now. The result of the download is no longer
    // enough, and the changed file is removed so that it can't be picked up later.
    EXPECT_FALSE(fs::exists(file.value()));
    EXPECT_TRUE(runner_.runs.empty());
}

TEST_F(UpdaterTest, AFailedDownloadReportsItsStatusAndLeavesNoFile) {
    publish("0.2.0", "#!/bin/sh\n", signed_("#!/bin/sh\n"));
    const auto update = checkedUpdate();
    // Replaced only after the check, so the offer is genuine and the failure belongs to the
    // download alone.
    server_.serve("/desktop/Orbeka_0.2.0.sh", 404, "gone");
    auto file = updater().download(update, nullptr);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), "Download request failed with status: 404 Not Found");
    // The body of the error answer must not be kept as if it were an installer.
    EXPECT_EQ(filesIn(downloads()), 0u);
}

TEST_F(UpdaterTest, WithoutAUsableKeyNothingIsDownloaded) {
    publish("0.2.0", "#!/bin/sh\n", signed_("#!/bin/sh\n"));
    for (const char* key : {"", "bm90IGEga2V5"}) {
        SCOPED_TRACE(key);
        auto c = config();
        // Set on the finished settings, because config() would swap an empty argument for the
        // fixture's valid key. The feed and its signature are good, so the key is the only thing
        // wrong.
        c.publicKey = key;
        Updater keyless(c, transport_, runner_);
        // Without the key the offered version cannot be trusted either.
        auto found = keyless.check();
        ASSERT_FALSE(found.ok());
        EXPECT_TRUE(found.error().starts_with("invalid minisign public key: ")) << found.error();
    }
    EXPECT_EQ(server_.hits("/desktop/Orbeka_0.2.0.sh"), 0);
}

TEST(UpdaterHelpers, EndpointPlaceholdersAndInstallerSuffix) {
    UpdaterConfig c;
    c.endpoint = "https://dl.example/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}";
    c.currentVersion = "0.1.0";
    c.os = "linux";
    c.arch = "aarch64";
    c.bundleType = "appimage";
    // Each placeholder is filled from the settings: target from os, and the others from arch,
    // currentVersion and bundleType.
    EXPECT_EQ(expandEndpoint(c), "https://dl.example/linux/aarch64/0.1.0/appimage");

    // Only the last path segment counts: the dots in dl.example.com give no suffix, and a query or
    // fragment is cut off first. A suffix containing a character such as ; is dropped altogether,
    // and a name that merely starts with a dot has none.
    const std::pair<const char*, const char*> suffixes[] = {
        {"https://dl.example/Orbeka_0.2.0_amd64.AppImage", ".AppImage"},
        {"https://dl.example/install.sh?token=1#x", ".sh"},
        {"https://dl.example/setup", ""},
        {"https://dl.example.com", ""},
        {"https://dl.example/a.s;h", ""},
        {"https://dl.example/.hidden", ""},
    };
    for (const auto& [url, suffix] : suffixes) EXPECT_EQ(installerSuffix(url), suffix) << url;
}

}  // namespace
}  // namespace orbeka::updater
