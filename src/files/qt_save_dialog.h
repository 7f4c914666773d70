#pragma once

#include "files/file_commands.h"

#include <QObject>
#include <QString>

class QWidget;

namespace orbeka::files {

// The system's save dialog over the main window. A test build (the ORBEKA_TEST_HOOKS option)
// given ORBEKA_SAVE_FILE_TO in its environment writes there instead, without a dialog, so that
// the end-to-end tests can read what was exported; any other build ignores the variable.
class QtSaveDialog final : public QObject, public SaveDialog {
  public:
    explicit QtSaveDialog(QObject* owner);
    // The window the dialog belongs to, once it exists.
    void setParentWindow(QWidget* window) { window_ = window; }
    void choose(std::string suggestedName,
                std::function<void(std::optional<std::filesystem::path>)> answer) override;

  private:
    QWidget* window_ = nullptr;
    QString testPath_;
};

}  // namespace orbeka::files
