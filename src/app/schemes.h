#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <filesystem>

namespace orbeka {

// Must run before the QApplication exists.
void registerCustomSchemes();

// Serves the packaged UI from the executable's resources; unknown page paths get index.html
// so that the UI's history routes survive a reload.
class UiSchemeHandler final : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// Serves the images of the media cache to the UI's own page, and nothing else to anyone.
class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
  public:
    AssetSchemeHandler(std::filesystem::path root, QString uiOrigin, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent),
          root_(std::move(root)),
          uiOrigin_(std::move(uiOrigin)) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    std::filesystem::path root_;
    QString uiOrigin_;
};

// Resource path inside ":/ui" for a request path, with the page fallback.
QString uiResourceFor(const QString& requestPath);
QByteArray mimeTypeFor(const QString& path);
// Whether `url` belongs to `origin` ("scheme://host[:port]").
bool isOrigin(const QUrl& url, const QString& origin);

}  // namespace orbeka
