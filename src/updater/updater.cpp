/*
 * Runs the self-update in three calls: check() turns the feed's answer into an offer, download()
 * saves that offer's installer to a file, and install() hands the file to the runner. The caller
 * carries the offer, then the path, from one call to the next, since nothing is kept here between
 * them. All three ask vouchedFor() before an offer is given or used, so none relies on an earlier
 * call having done so. The installer's own bytes are checked by verify(), at the end of the
 * download and again just before the run.
 */
#include "updater/updater.h"

#include "io/temp_file.h"
#include "updater/release_comment.h"

#include <system_error>

namespace orbeka::updater {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kDownloadPrefix = "orbeka-update-";

// The search resumes behind the inserted text, so a value containing the pattern is not expanded
// again and the loop ends. `from` must not be empty, as an empty pattern matches everywhere.
void replaceAll(std::string& text, std::string_view from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void removeQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// Looks at the folder's direct entries only. A missing or unset folder sets `ec` at once, so the
// loop body never runs and nothing is thrown.
void removeLeftovers(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with(kDownloadPrefix)) removeQuietly(it->path());
}

// A new file of a random name in `dir`, created exclusively.
Result<io::TempFile> createDownloadFile(const fs::path& dir, const std::string& suffix) {
    if (dir.empty()) return fail("the updater has no download folder");
    std::error_code ec;
    // An existing folder makes this return false without an error, so `ec` is tested and not the
    // result.
    fs::create_directories(dir, ec);
    if (ec) return fail("cannot create the download folder " + dir.string() + ": " + ec.message());
    auto created = io::TempFile::create(dir, std::string(kDownloadPrefix), suffix);
    if (!created.ok()) return fail("cannot create a file in the download folder " + dir.string());
    return created;
}

}  // namespace

std::string UpdaterConfig::defaultBundleType() {
    const auto os = currentOs();
    if (os == "windows") return "nsis";
    if (os == "darwin") return "app";
    return "appimage";
}

// A feed path "/{{target}}-{{arch}}" with os "linux" and arch "x86_64" becomes "/linux-x86_64".
// Values go in as they are, without percent-encoding.
std::string expandEndpoint(const UpdaterConfig& config) {
    std::string url = config.endpoint;
    replaceAll(url, "{{current_version}}", config.currentVersion);
    replaceAll(url, "{{target}}", config.os);
    replaceAll(url, "{{arch}}", config.arch);
    replaceAll(url, "{{bundle_type}}", config.bundleType);
    return url;
}

// "App_1.2.AppImage" gives ".AppImage" and "x.tar.gz" gives ".gz"; ".hidden" gives nothing,
// because its only dot comes first. One character other than an ASCII letter or digit drops the
// whole suffix, so no separator gets into the file name.
std::string installerSuffix(const std::string& url) {
    const auto name = urlFileName(url);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return {};
    const auto ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > 16) return {};
    for (char c : ext)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return {};
    return "." + ext;
}

// `key_` is parsed from `config_`, which therefore has to stay declared before it. A key that does
// not parse is no error here; vouchedFor() reports it later. The transport and the runner are held
// by reference and must outlive the updater.
Updater::Updater(UpdaterConfig config, UpdateTransport& transport, InstallerRunner& runner)
    : config_(std::move(config)),
      transport_(transport),
      runner_(runner),
      key_(parsePublicKeySetting(config_.publicKey)) {
    removeLeftovers(config_.downloadDir);
}

Result<std::optional<AvailableUpdate>> Updater::check() const {
    if (config_.endpoint.empty()) return fail("Updater does not have any endpoints set.");
    const auto running = parseSemVer(config_.currentVersion);
    if (!running)
        return fail("the running version `" + config_.currentVersion +
                    "` is not a semantic version");

    // The rule is applied to the expanded address, the one that is requested.
    const auto endpoint = expandEndpoint(config_);
    if (!isAllowedFeedUrl(endpoint, config_.allowLoopbackHttp))
        return fail("the update feed must be reached over https: " + endpoint);
    auto response = transport_.get(endpoint);
    if (!response.ok()) return fail("could not reach the update endpoint: " + response.error());
    const int status = response.value().status;
    // 204 also lies in the 2xx range below, so it has to be picked out before the body is parsed
    // as a manifest.
    if (status == 204) return std::optional<AvailableUpdate>{};
    if (status < 200 || status > 299)
        return fail("update endpoint did not respond with a successful status code");

    auto manifest = parseReleaseManifest(response.value().body);
    if (!manifest.ok()) return fail(manifest.error());
    // An equal version compares as 0 and is no update. Asking this before the platform and
    // signature checks means an old release ends as "nothing new" and not as an error.
    if (compareSemVer(manifest.value().semver, *running) <= 0)
        return std::optional<AvailableUpdate>{};

    auto release = releaseFor(manifest.value(), config_.os + "-" + config_.arch);
    if (!release.ok()) return fail(release.error());
    if (auto vouched = vouchedFor(manifest.value().version, release.value()); !vouched.ok())
        return fail(vouched.error());
    AvailableUpdate update{manifest.value().version,   config_.currentVersion,
                           manifest.value().pubDate,   manifest.value().notes,
                           std::move(release).value(), std::move(manifest.value().raw)};
    return std::optional<AvailableUpdate>(std::move(update));
}

Result<fs::path> Updater::download(const AvailableUpdate& update,
                                   const ProgressReport& progress) const {
    // Nothing the signature does not vouch for is worth a download.
    if (auto vouched = vouchedFor(update.version, update.release); !vouched.ok())
        return fail(vouched.error());

    auto created = createDownloadFile(config_.downloadDir, installerSuffix(update.release.url));
    if (!created.ok()) return fail(created.error());
    io::TempFile file = std::move(created).value();
    const fs::path path = file.path();

    std::uint64_t received = 0;
    std::uint64_t unreported = 0;
    std::optional<std::uint64_t> announced;
    // The sink can only answer false, so these two flags remember why it stopped the transfer.
    bool writeFailed = false;
    bool tooLarge = false;
    const auto report = [&] {
        if (progress && unreported > 0) progress({unreported, announced});
        unreported = 0;
    };
    auto status = transport_.download(
        update.release.url, [&](std::string_view chunk, std::optional<std::uint64_t> length) {
            announced = length;
            received += chunk.size();
            // The limit counts the bytes received, not the announced size, which may be absent. It
            // is tested before the write, so the file never exceeds 1 GiB; exactly 1 GiB still
            // passes.
            if (received > kMaxInstallerBytes) {
                tooLarge = true;
                return false;
            }
            if (!file.write(chunk).ok()) {
                writeFailed = true;
                return false;
            }
            unreported += chunk.size();
            // With chunks of 40,000 bytes the second brings the count to 80,000, past 65,536, and
            // one report carries all 80,000.
            if (unreported >= kProgressStep) report();
            return true;
        });
    // close() stands first so that it runs even after a failed write, and before verify() reads
    // the file by its path.
    const bool flushed = file.close().ok() && !writeFailed;

    const auto abandon = [&](std::string message) -> Result<fs::path> {
        file.discard();
        return fail(std::move(message));
    };
    // A stopped sink also makes the transfer itself fail, so the flags are asked before `status`;
    // otherwise the message would hide the real cause.
    if (tooLarge) return abandon("the installer is larger than the updater accepts");
    if (!flushed) return abandon("cannot write the installer to " + path.string());
    if (!status.ok()) return abandon("failed to download the update: " + status.error());
    if (status.value() < 200 || status.value() > 299)
        return abandon("Download request failed with status: " +
                       io::httpStatusText(status.value()));
    // Sends the remainder below one step, so the reported lengths add up to the bytes received.
    report();

    if (auto verified = verify(update, path); !verified.ok()) return abandon(verified.error());
    // Verified: it waits under its own name for install, which removes it.
    return file.keep();
}

Done Updater::install(const AvailableUpdate& update, const fs::path& installer) const {
    auto verified = verify(update, installer);
    if (!verified.ok()) {
        removeQuietly(installer);
        return fail(verified.error());
    }
    // The runner gets the digest of the bytes just verified. It must be finished with the file
    // when run() returns, as the file is removed whether or not the run succeeded.
    auto ran = runner_.run(installer, {update.version, verified.value()});
    removeQuietly(installer);
    return ran;
}

Done Updater::vouchedFor(const std::string& version, const PlatformRelease& release) const {
    if (!isAllowedFeedUrl(release.url, config_.allowLoopbackHttp))
        return fail("the installer must be fetched over https: " + release.url);
    if (!key_.ok()) return fail(key_.error());
    auto signature = parseSignatureSetting(release.signature);
    if (!signature.ok()) return fail(signature.error());
    // The comment's fields mean something only once its signature holds, so this comes before they
    // are parsed.
    if (auto genuine = verifyTrustedComment(key_.value(), signature.value()); !genuine.ok())
        return fail("the release signature was refused: " + genuine.error());
    auto comment = parseReleaseComment(signature.value().trustedComment);
    if (!comment.ok()) return fail(comment.error());
    // Compared as text, so "1.2.0" and "1.2.0+5" differ although they rank equal as semantic
    // versions.
    if (comment.value().version != version)
        return fail("the release signature is for version " + comment.value().version +
                    ", not for the offered version " + version);
    if (const auto file = urlFileName(release.url); comment.value().file != file)
        return fail("the release signature is for the file " + comment.value().file +
                    ", not for the offered file " + file);
    if (comment.value().package != kPackageName)
        return fail("the release signature is for the package " + comment.value().package +
                    ", not for " + kPackageName);
    if (const auto platform = config_.os + "-" + config_.arch; comment.value().platform != platform)
        return fail("the release signature is for the platform " + comment.value().platform +
                    ", not for " + platform);
    // Checked here as well as in check(), so an offer kept until its version is already running is
    // refused by download() and install().
    const auto signedVersion = parseSemVer(comment.value().version);
    const auto running = parseSemVer(config_.currentVersion);
    if (!signedVersion || !running || compareSemVer(*signedVersion, *running) <= 0)
        return fail("the release " + comment.value().version +
                    " is not newer than the running version " + config_.currentVersion);
    return done();
}

Result<std::string> Updater::verify(const AvailableUpdate& update, const fs::path& file) const {
    // Also guarantees that `key_` holds a key, which the use of key_.value() below depends on.
    if (auto vouched = vouchedFor(update.version, update.release); !vouched.ok())
        return fail(vouched.error());
    auto signature = parseSignatureSetting(update.release.signature);
    if (!signature.ok()) return fail(signature.error());
    std::string sha256;
    auto verified = verifyMinisignFile(key_.value(), signature.value(), file, &sha256);
    if (!verified.ok()) return fail("the installer's signature was refused: " + verified.error());
    return sha256;
}

}  // namespace orbeka::updater
