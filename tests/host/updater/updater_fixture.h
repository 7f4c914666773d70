#pragma once

#include "test_support.h"
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orbeka::updater::test {

// A release server with a feed, a key pair made by minisign and an updater for "linux-x86_64"
// at version 0.1.0 that downloads into its own folder and installs through a fake.
class UpdaterFixture : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(keys_.made()) << "minisign could not make a key pair"; }

    UpdaterConfig config(std::string publicKey = {}) const {
        UpdaterConfig c;
        c.endpoint = server_.url("/desktop/latest.json");
        c.publicKey = publicKey.empty() ? keys_.publicKeySetting() : publicKey;
        c.currentVersion = "0.1.0";
        c.downloadDir = downloads();
        c.os = "linux";
        c.arch = "x86_64";
        c.allowLoopbackHttp = true;  // the release server runs on 127.0.0.1
        return c;
    }
    Updater& updater() {
        if (!updater_) updater_ = std::make_unique<Updater>(config(), transport_, runner_);
        return *updater_;
    }
    fs::path downloads() const { return dir_.path() / "downloads"; }

    // Publishes `version` with an installer and the signature the feed announces for it.
    void publish(const std::string& version, const std::string& installer,
                 const std::string& signature) {
        server_.serve("/desktop/Orbeka_" + version + ".sh", 200, installer);
        const Json manifest = {{"version", version},
                               {"notes", "Nouvelle caisse"},
                               {"pub_date", "2026-12-01T09:30:00Z"},
                               {"platforms",
                                {{"linux-x86_64",
                                  {{"url", server_.url("/desktop/Orbeka_" + version + ".sh")},
                                   {"signature", signature}}}}}};
        server_.serve("/desktop/latest.json", 200, manifest.dump());
    }
    // The trusted comment the release tooling writes for `publish(version, …)`.
    static std::string releaseComment(const std::string& version) {
        return "timestamp:1765790000\tfile:Orbeka_" + version + ".sh\tversion:" + version +
               "\tpackage:orbeka-desktop\tplatform:linux-x86_64";
    }
    // The Base64 of minisign's signature file for `content`, vouching for 0.2.0 unless told.
    std::string signed_(const std::string& content, bool legacy = false,
                        const MinisignKeys* with = nullptr,
                        const std::string& comment = releaseComment("0.2.0")) {
        const auto file = dir_.path() / ("signed-" + std::to_string(++signCount_));
        writeFile(file, content);
        return toBase64((with ? *with : keys_).sign(file, legacy, comment));
    }
    std::size_t filesIn(const fs::path& dir) const {
        std::error_code ec;
        std::size_t n = 0;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
        return n;
    }
    AvailableUpdate checkedUpdate() {
        auto found = updater().check();
        EXPECT_TRUE(found.ok()) << found.error();
        EXPECT_TRUE(found.ok() && found.value().has_value());
        return found.ok() && found.value() ? *found.value() : AvailableUpdate{};
    }

    TempDir dir_;
    MinisignKeys keys_{dir_.path() / "keys"};
    ReleaseServer server_;
    FakeRunner runner_;
    io::CurlHttpClient http_;
    HttpUpdateTransport transport_{http_, testLimits()};
    std::unique_ptr<Updater> updater_;
    int signCount_ = 0;
};

// An installer large enough to arrive in several pieces.
inline std::string bigInstaller() {
    std::string script = "#!/bin/sh\n";
    while (script.size() < 300 * 1024) script += "# padding padding padding padding padding\n";
    return script + "exit 0\n";
}

}  // namespace orbeka::updater::test
