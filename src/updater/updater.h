#pragma once

#include "core/result.h"
#include "updater/installer_runner.h"
#include "updater/minisign.h"
#include "updater/release_manifest.h"
#include "updater/update_transport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orbeka::updater {

struct UpdaterConfig {
    // The release feed; "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}"
    // are filled in when present.
    std::string endpoint;
    // Base64 of the minisign public key file.
    std::string publicKey;
    std::string currentVersion;
    // Where installers are downloaded; created when missing. Leftovers of an earlier run
    // ("orbeka-update-*") are removed when the updater is made.
    std::filesystem::path downloadDir;
    std::string os = currentOs();
    std::string arch = currentArch();
    std::string bundleType = defaultBundleType();
    // Feeds and installers come over https. A development build against the simulator on this
    // machine may use plain http to a loopback host (a build option); nothing else ever may.
    bool allowLoopbackHttp = kLoopbackHttpByDefault;

    static std::string defaultBundleType();
};

// A release newer than the running one, for this platform.
struct AvailableUpdate {
    std::string version;
    std::string currentVersion;
    std::optional<std::string> date;
    std::string notes;
    PlatformRelease release;
    Json raw;
};

struct DownloadProgress {
    std::uint64_t chunkLength = 0;  // bytes received since the previous report
    std::optional<std::uint64_t> contentLength;
};
using ProgressReport = std::function<void(const DownloadProgress&)>;

// The self-update flow: ask the feed, fetch and verify the installer, run it. Holds no state
// between calls, so calls may run on several workers at once.
class Updater {
  public:
    Updater(UpdaterConfig config, UpdateTransport& transport, InstallerRunner& runner);
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Nothing when the feed answers 204 or its version is not newer than the running one. A
    // newer version counts only when the release's signature vouches for it: its trusted comment
    // must name that version and the installer's file name (release_comment.h); otherwise the
    // check fails.
    Result<std::optional<AvailableUpdate>> check() const;

    // Fetches the installer into the download folder and verifies its signature with the
    // configured key; a file that does not verify is deleted. Gives the verified file.
    Result<std::filesystem::path> download(const AvailableUpdate& update,
                                           const ProgressReport& progress) const;

    // Verifies `installer` again (it waited on disk), and that its signed version is newer than
    // the running one, and runs it; the file is gone afterwards.
    Done install(const AvailableUpdate& update, const std::filesystem::path& installer) const;

    const UpdaterConfig& config() const { return config_; }

    // A downloaded installer larger than this is abandoned.
    static constexpr std::uint64_t kMaxInstallerBytes = 1ull << 30;
    // Progress is reported after at least this many new bytes, and once at the end.
    static constexpr std::uint64_t kProgressStep = 64 * 1024;

  private:
    // The release's signature is the signer's, for this version and file, and the version is
    // newer than the running one.
    Done vouchedFor(const std::string& version, const PlatformRelease& release) const;
    // Gives the SHA-256 of the bytes verified.
    Result<std::string> verify(const AvailableUpdate& update,
                               const std::filesystem::path& file) const;

    UpdaterConfig config_;
    UpdateTransport& transport_;
    InstallerRunner& runner_;
    Result<MinisignPublicKey> key_;
};

// The endpoint with its placeholders filled in.
std::string expandEndpoint(const UpdaterConfig& config);

// The extension of the URL's last path segment (".AppImage"), or empty when it has none that
// is safe to reuse in a file name.
std::string installerSuffix(const std::string& url);

}  // namespace orbeka::updater
