/*
 * Hosts the UI in a web view and exposes its window through WindowControl. A main-frame navigation
 * goes through acceptNavigationRequest: the UI's own origin continues to acceptUiLoad, a clicked
 * web link goes to the system browser, and the rest is refused. Subframes load freely.
 */
#pragma once

#include "app/app_config.h"
#include "app/capture_permission.h"
#include "app/facilities.h"

#include <QWebEnginePage>
#include <QWebEngineView>

namespace orbeka {

// Keeps the main frame on the packaged UI: any other page in it could reach the bridge.
class AppPage final : public QWebEnginePage {
    Q_OBJECT
  public:
    AppPage(QWebEngineProfile* profile, QString uiOrigin, QObject* parent);
    bool showsPackagedUi() const;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

  private:
    static void openInBrowser(const QUrl& url);
    static PagePermission pagePermission(Feature feature);
    bool isUiUrl(const QUrl& url) const;
    bool acceptUiLoad();
    // Compared as text with a URL cut down to scheme, host and port, so a trailing slash here
    // would make no page match.
    QString uiOrigin_;
    bool uiLoaded_ = false;
    // True between a refused repeat load and its cache-bypassing reload. The reload passes
    // acceptUiLoad because of this flag and clears it, so the next load is refused and reloaded in
    // turn.
    bool bypassing_ = false;
};

class MainWindow final : public QWebEngineView, public WindowControl {
    Q_OBJECT
  public:
    MainWindow(const AppConfig& config, AppPage* page);

    std::string title() const override;
    void setTitle(const std::string& title) override;
    bool isFullscreen() const override;
    void setFullscreen(bool on) override;
    bool isMaximized() const override;
    bool isMinimized() const override;
    bool isVisible() const override;
    bool isFocused() const override;
    void toggleMaximize() override;
    Json innerSize() const override;
    Json outerSize() const override;
    double scaleFactor() const override;
};

}  // namespace orbeka
