#pragma once

#include "printing/printing_commands.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class QWebEngineProfile;
class QWebEngineView;

namespace orbeka::printing {

// Renders each document in its own hidden page that reaches no network, then opens the system
// print dialog on it. Given a `pdfFile`, it writes the page to that PDF file instead, without a
// dialog (tests read the receipt back). Lives on the window's thread; `print` may be called from
// any thread.
class WebHtmlPrinter final : public QObject, public HtmlPrinter {
  public:
    explicit WebHtmlPrinter(QObject* parent = nullptr, QString pdfFile = {});
    ~WebHtmlPrinter() override;
    void print(std::string html, std::function<void(Result<bool>)> answer) override;

  private:
    void start(const QString& html, std::function<void(Result<bool>)> answer);
    // The pages, then their profile, while the web engine still runs (as the event loop ends);
    // later prints fail.
    void release();

    QWebEngineProfile* profile_;
    const QString pdfFile_;
    std::vector<QPointer<QWebEngineView>> views_;
};

}  // namespace orbeka::printing
