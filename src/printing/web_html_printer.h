#pragma once

#include "printing_commands.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QWebEngineProfile;
class QWebEngineView;

namespace orbeka::printing {

// Renders each document in its own hidden page that reaches no network, then opens the system
// print dialog on it. With ORBEKA_PRINT_TO_PDF=<file> set, it writes the page to that PDF file
// instead, without a dialog. Lives on the window's thread; `print` may be called from any thread.
class WebHtmlPrinter final : public QObject, public HtmlPrinter {
  public:
    explicit WebHtmlPrinter(QObject* parent = nullptr);
    ~WebHtmlPrinter() override;
    void print(std::string html, std::function<void(Result<bool>)> answer) override;

  private:
    void start(const QString& html, std::function<void(Result<bool>)> answer);
    // The pages, then their profile, while the web engine still runs (as the event loop ends);
    // later prints fail.
    void release();

    QWebEngineProfile* profile_;
    std::vector<QPointer<QWebEngineView>> views_;
};

}  // namespace orbeka::printing
