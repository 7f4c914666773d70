#pragma once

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

// Serves files of the media cache, and nothing outside it.
class AssetSchemeHandler final : public QWebEngineUrlSchemeHandler {
  public:
    AssetSchemeHandler(std::filesystem::path root, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), root_(std::move(root)) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    std::filesystem::path root_;
};

// Resource path inside ":/ui" for a request path, with the page fallback.
QString uiResourceFor(const QString& requestPath);
QByteArray mimeTypeFor(const QString& path);

}  // namespace orbeka
