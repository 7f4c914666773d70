/*
 * Lays out each receipt in a web view that nothing here shows, then sends it to a printer or to a
 * PDF file. `print` queues the work onto the thread this object lives on, `start` builds the view
 * and its page, and the web engine's signals drive the rest: load finished, then dialog or PDF,
 * then print finished. The handlers of those signals share one `Job`, whose `finish` gives the
 * answer and disposes of the view. Pages depend on the profile they were made with, so `release`
 * deletes the views first.
 */
#include "printing/html/web_html_printer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <memory>

namespace orbeka::printing {
namespace {

constexpr const char* kRenderFailed = "Mise en page du reçu impossible.";
constexpr const char* kPrintFailed = "Impression du reçu impossible.";

// The receipt is self-contained (its QR code is a data URL): anything else it names, a
// tracking pixel or a font on some server, is refused rather than fetched.
class SelfContainedOnly final : public QWebEngineUrlRequestInterceptor {
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        // Qt WebEngine loads the text given to `setHtml` through a data: URL, so refusing that
        // scheme would block the receipt itself and not just what it names.
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String("data") && scheme != QLatin1String("blob") &&
            scheme != QLatin1String("about"))
            info.block(true);
    }
};

// One document on its way to the printer; lives until the print ends.
struct Job {
    QWebEngineView* view = nullptr;
    // Held by the job because printing is asynchronous: the printer must exist until
    // `printFinished`, long after the handler that started the print has returned.
    std::unique_ptr<QPrinter> printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    std::function<void(Result<bool>)> answer;
    bool loaded = false;

    // `error` empty: the print went through (or the person cancelled: `printed` false).
    void finish(bool printed, const char* error = nullptr) {
        // An empty `answer` means the job has already ended, so a second signal neither replies
        // again nor touches the view.
        if (!answer) return;
        // Taken out before the call, so that a callback leading back here finds nothing to run. A
        // moved-from std::function has an unspecified state, hence the explicit reset.
        auto once = std::move(answer);
        answer = nullptr;
        if (error)
            once(fail(error));
        else
            once(printed);
        // Deferred because this runs inside a signal of the view, its page or the dialog. Deleting
        // the view also drops the connections whose lambdas hold the `Job`, which frees the job
        // and its printer.
        view->deleteLater();
    }
};

}  // namespace

WebHtmlPrinter::WebHtmlPrinter(QObject* parent, QString pdfFile)
    : QObject(parent), profile_(new QWebEngineProfile(this)), pdfFile_(std::move(pdfFile)) {
    profile_->setUrlRequestInterceptor(new SelfContainedOnly(profile_));
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &WebHtmlPrinter::release);
}

WebHtmlPrinter::~WebHtmlPrinter() { release(); }

// Runs when the application is about to quit and again from the destructor; the second run finds
// no views and a null profile, so it deletes nothing. A view that has already gone reads as null
// through its QPointer.
void WebHtmlPrinter::release() {
    for (const QPointer<QWebEngineView>& view : views_) delete view.data();
    views_.clear();
    delete profile_;
    profile_ = nullptr;
}

void WebHtmlPrinter::print(std::string html, std::function<void(Result<bool>)> answer) {
    // Queued even when the caller is already on this thread, so `print` returns before any page is
    // built and `answer` is not called from inside it.
    QMetaObject::invokeMethod(
        this,
        [this, html = QString::fromStdString(html), answer = std::move(answer)]() mutable {
            start(html, std::move(answer));
        },
        Qt::QueuedConnection);
}

void WebHtmlPrinter::start(const QString& html, std::function<void(Result<bool>)> answer) {
    // The profile is null once `release` has run, and no page can be made without it.
    if (!profile_) return answer(fail(kPrintFailed));
    auto job = std::make_shared<Job>();
    job->answer = std::move(answer);
    job->view = new QWebEngineView();
    // Views of ended jobs have deleted themselves and left null pointers; dropping them here keeps
    // the list from growing with each print.
    std::erase_if(views_, [](const QPointer<QWebEngineView>& view) { return view.isNull(); });
    views_.emplace_back(job->view);
    // The view is the page's parent, so deleting the view deletes the page too.
    auto* page = new QWebEnginePage(profile_, job->view);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    job->view->setPage(page);

    QObject::connect(job->view, &QWebEngineView::printFinished, job->view,
                     [job](bool ok) { job->finish(ok, ok ? nullptr : kPrintFailed); });
    QObject::connect(
        page, &QWebEnginePage::loadFinished, job->view, [job, pdf = pdfFile_](bool ok) {
            // `loadFinished` may come more than once for a page; without this flag a later one
            // would open a second dialog or write the PDF again.
            if (job->loaded) return;
            job->loaded = true;
            if (!ok) return job->finish(false, kRenderFailed);
            if (!pdf.isEmpty()) {
                // Chromium's own PDF keeps the text (printing through a QPrinter turns each page
                // into an image), so that a test can read the receipt back.
                QObject::connect(job->view->page(), &QWebEnginePage::pdfPrintingFinished, job->view,
                                 [job](const QString&, bool ok) {
                                     job->finish(ok, ok ? nullptr : kPrintFailed);
                                 });
                job->view->page()->printToPdf(pdf);
                return;
            }
            auto* dialog = new QPrintDialog(job->printer.get(), QApplication::activeWindow());
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // The view is the context of these connections, so they end with it, and the captured
            // `job` keeps the printer alive while the dialog is open.
            QObject::connect(dialog, &QDialog::accepted, job->view,
                             [job] { job->view->print(job->printer.get()); });
            // Cancelling is not an error: the answer is a successful result holding false.
            QObject::connect(dialog, &QDialog::rejected, job->view, [job] { job->finish(false); });
            // `open` returns at once, unlike `exec`, so the choice arrives through the two signals
            // above.
            dialog->open();
        });
    // Comes last, once the handlers that will hear about the load are connected.
    page->setHtml(html);
}

}  // namespace orbeka::printing
