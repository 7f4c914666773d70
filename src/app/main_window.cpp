#include "app/main_window.h"

#include "app/capture_permission.h"

#include <QDesktopServices>
#include <QTimer>
#include <QWebEngineNewWindowRequest>

namespace orbeka {

AppPage::AppPage(QWebEngineProfile* profile, QString uiOrigin, QObject* parent)
    : QWebEnginePage(profile, parent), uiOrigin_(std::move(uiOrigin)) {
    // window.open(): the address goes to the system browser. Nothing is created for it here, so
    // no page of the application's profile (its cookies, its storage) ever loads it.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [](QWebEngineNewWindowRequest& request) { openInBrowser(request.requestedUrl()); });
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
                const bool granted =
                    grantsPagePermission(origin.toString(QUrl::StripTrailingSlash).toStdString(),
                                         uiOrigin_.toStdString(), pagePermission(feature));
                if (!granted)
                    qInfo("Refused the page permission %d for %s", static_cast<int>(feature),
                          qPrintable(origin.toString()));
                setFeaturePermission(origin, feature,
                                     granted ? PermissionGrantedByUser : PermissionDeniedByUser);
            });
}

PagePermission AppPage::pagePermission(Feature feature) {
    switch (feature) {
        case MediaVideoCapture:
            return PagePermission::Camera;
        case MediaAudioCapture:
            return PagePermission::Microphone;
        case MediaAudioVideoCapture:
            return PagePermission::CameraAndMicrophone;
        default:
            return PagePermission::Other;
    }
}

void AppPage::openInBrowser(const QUrl& url) {
    if (url.scheme() == "https" || url.scheme() == "http") QDesktopServices::openUrl(url);
}

bool AppPage::isUiUrl(const QUrl& url) const {
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
               .toString(QUrl::StripTrailingSlash) == uiOrigin_;
}

bool AppPage::showsPackagedUi() const { return isUiUrl(url()); }

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (!isMainFrame) return true;
    if (isUiUrl(url)) return acceptUiLoad();
    // Links to the outside world open in the user's browser, never in the application's frame.
    if (type == NavigationTypeLinkClicked) openInBrowser(url);
    return false;
}

// The engine (Qt 6.4, Chromium 102) hangs a renderer that loads the UI's document again while it
// holds the previous load's resources: the renderer spins a core and the UI never starts. This
// happens with or without the web channel and its script, and not when the cache is bypassed.
// So every load of the UI after the first is made again as a reload that bypasses the cache
// (the UI keeps its route in the address, and it never navigates its own main frame).
bool AppPage::acceptUiLoad() {
    if (!uiLoaded_ || bypassing_) {
        uiLoaded_ = true;
        bypassing_ = false;
        return true;
    }
    bypassing_ = true;
    QTimer::singleShot(0, this, [this] { triggerAction(ReloadAndBypassCache); });
    return false;
}

QWebEnginePage* AppPage::createWindow(WebWindowType) {
    // No page: the engine then offers the request through newWindowRequested.
    return nullptr;
}

MainWindow::MainWindow(const AppConfig& config, AppPage* page) {
    setPage(page);
    // The engine's menu offers "Reload", "Back" and "Inspect", none of which a till wants.
    setContextMenuPolicy(Qt::NoContextMenu);
    setWindowTitle(QString::fromStdString(config.windowTitle));
    resize(config.width, config.height);
    setMinimumSize(config.minWidth, config.minHeight);
}

std::string MainWindow::title() const { return windowTitle().toStdString(); }
void MainWindow::setTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
}
bool MainWindow::isFullscreen() const { return isFullScreen(); }
void MainWindow::setFullscreen(bool on) {
    if (on)
        showFullScreen();
    else
        showNormal();
}
bool MainWindow::isMaximized() const { return QWidget::isMaximized(); }
bool MainWindow::isMinimized() const { return QWidget::isMinimized(); }
bool MainWindow::isVisible() const { return QWidget::isVisible(); }
bool MainWindow::isFocused() const { return isActiveWindow(); }
void MainWindow::toggleMaximize() {
    if (QWidget::isMaximized())
        showNormal();
    else
        showMaximized();
}
Json MainWindow::innerSize() const { return {{"width", width()}, {"height", height()}}; }
Json MainWindow::outerSize() const {
    const auto frame = frameGeometry();
    return {{"width", frame.width()}, {"height", frame.height()}};
}
double MainWindow::scaleFactor() const { return devicePixelRatioF(); }

}  // namespace orbeka
