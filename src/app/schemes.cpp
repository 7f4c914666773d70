#include "app/schemes.h"

#include "app/app_config.h"
#include "app/asset_path.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace orbeka {

void registerCustomSchemes() {
    // The media cache is a local resource: the web engine lets only pages of a scheme allowed
    // local access load from it, which is the packaged UI's and not the platform's framed pages.
    // It takes no part in CORS, so no page can read it with fetch or XHR. A UI served by the
    // development server (plain http) cannot be given local access; there the handler's own
    // check of the requesting page is the guard.
    const bool packagedUi = !buildConfig().devUi;
    QWebEngineUrlScheme::Flags uiFlags =
        QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled;
    QWebEngineUrlScheme::Flags assetFlags = QWebEngineUrlScheme::SecureScheme;
    if (packagedUi) {
        uiFlags |= QWebEngineUrlScheme::LocalAccessAllowed;
        assetFlags |= QWebEngineUrlScheme::LocalScheme;
    }
    for (const auto& [name, flags] : {std::pair{kUiScheme, uiFlags}, {kAssetScheme, assetFlags}}) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(flags);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

bool isOrigin(const QUrl& url, const QString& origin) {
    return url.isValid() &&
           url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                   .toString(QUrl::StripTrailingSlash) == origin;
}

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
    auto* file = new QFile(resource, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(mimeTypeFor(resource), file);
}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    // Only the application's own page reads the media cache; any other requester learns
    // nothing, not even whether a file exists.
    if (job->requestMethod() != "GET" || !isOrigin(job->initiator(), uiOrigin_)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const auto path = job->requestUrl().path(QUrl::FullyEncoded).toStdString();
    const auto file = resolveAssetPath(root_, path);
    if (!file) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const auto utf8 = file->u8string();
    auto* device = new QFile(QString::fromUtf8(reinterpret_cast<const char*>(utf8.data()),
                                               static_cast<qsizetype>(utf8.size())),
                             job);
    if (!device->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(QByteArray::fromStdString(assetImageType(*file)), device);
}

}  // namespace orbeka
