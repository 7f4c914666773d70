/*
 * Serves the packaged UI and the cached media to the web engine through two custom URL schemes.
 * Each handler accepts only GET, maps the request path to a resource or file, and replies with an
 * open device and a type taken from the file's suffix. The schemes have to be registered at
 * start-up, before the handlers can be installed for them.
 */
#include "schemes.h"

#include "app_config.h"
#include "asset_path.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace orbeka {

void registerCustomSchemes() {
    for (const char* name : {kUiScheme, kAssetScheme}) {
        QWebEngineUrlScheme scheme(name);
        // Host syntax means URLs have a host but no port or user information, so the origin is
        // just scheme and host.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

// Only the last suffix counts, in any case: "app.min.JS" gives "text/javascript". An unlisted
// suffix gets the generic binary type.
QByteArray mimeTypeFor(const QString& path) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"html", "text/html"},        {"js", "text/javascript"},    {"mjs", "text/javascript"},
        {"css", "text/css"},          {"json", "application/json"}, {"png", "image/png"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
        {"webp", "image/webp"},       {"svg", "image/svg+xml"},     {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},      {"woff", "font/woff"},        {"txt", "text/plain"},
        {"wasm", "application/wasm"},
    };
    const auto suffix = QFileInfo(path).suffix().toLower().toStdString();
    for (const auto& [ext, type] : kTypes)
        if (suffix == ext) return type;
    return "application/octet-stream";
}

// "/orders/12" gives index.html, while a missing "/logo.png" gives an empty string, which the
// caller reports as not found rather than sending HTML in place of an image.
QString uiResourceFor(const QString& requestPath) {
    const QString index = QStringLiteral(":/ui/index.html");
    if (requestPath.isEmpty() || requestPath == "/" || requestPath.contains("..")) return index;
    const QString candidate = QStringLiteral(":/ui") + requestPath;
    if (QFileInfo(candidate).isFile()) return candidate;
    // A missing file (a dot in its last segment) stays missing; anything else is a UI route.
    if (QFileInfo(requestPath).fileName().contains('.')) return {};
    return index;
}

void UiSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString resource = uiResourceFor(job->requestUrl().path());
    if (resource.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job is the parent, so the device lives while the reply is read, after this method has
    // returned, and is deleted with the job.
    auto* file = new QFile(resource, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(mimeTypeFor(resource), file);
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    // The path stays encoded because resolveAssetPath decodes it; decoding here as well would turn
    // "%2541" into "A".
    const auto path = job->requestUrl().path(QUrl::FullyEncoded).toStdString();
    const auto file = resolveAssetPath(root_, path);
    // A missing file and one outside the root get the same answer.
    if (job->requestMethod() != "GET" || !file) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto* device = new QFile(QString::fromStdString(file->string()), job);
    if (!device->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(mimeTypeFor(device->fileName()), device);
}

}  // namespace orbeka
