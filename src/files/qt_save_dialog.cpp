/*
 * Shows the save dialog on the thread this object lives in and passes the chosen path, or nothing,
 * to the callback. The call is queued, so `choose` returns before the answer comes, even when
 * called from that same thread.
 */
#include "files/qt_save_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QMetaObject>
#include <QStandardPaths>
#include <QWidget>

#ifndef ORBEKA_TEST_HOOKS
#define ORBEKA_TEST_HOOKS 0
#endif

namespace orbeka::files {

QtSaveDialog::QtSaveDialog(QObject* owner) : QObject(owner) {
    // Read once, at construction; later changes to the environment have no effect.
    if (ORBEKA_TEST_HOOKS) testPath_ = qEnvironmentVariable("ORBEKA_SAVE_FILE_TO");
}

void QtSaveDialog::choose(std::string suggestedName,
                          std::function<void(std::optional<std::filesystem::path>)> answer) {
    // Dialogs belong to the window's thread; the bridge may call from elsewhere.
    QMetaObject::invokeMethod(
        this,
        [this, name = QString::fromStdString(suggestedName), answer = std::move(answer)] {
            if (!testPath_.isEmpty())
                return answer(std::filesystem::path(testPath_.toStdU16String()));
            QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            if (folder.isEmpty()) folder = QDir::homePath();
            const QString path = QFileDialog::getSaveFileName(
                window_, QStringLiteral("Enregistrer le rapport"), QDir(folder).filePath(name),
                QStringLiteral("Fichier CSV (*.csv)"));
            if (path.isEmpty()) return answer(std::nullopt);
            // Built from UTF-16 so that accented names survive on Windows, where a narrow string
            // would be read in the local code page.
            answer(std::filesystem::path(path.toStdU16String()));
        },
        Qt::QueuedConnection);
}

}  // namespace orbeka::files
