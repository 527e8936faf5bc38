#pragma once
// The real file dialog a window opens: read and closed from within the dialog's own wait.

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <functional>

// Runs `open`, which opens a file dialog and waits for it, and gives the folder the dialog
// showed when it came up ("" when none came); the dialog is cancelled.
inline QString folderOfOpenedDialog(const std::function<void()> &open)
{
    QString openedAt;
    QTimer watch;
    watch.callOnTimeout([&] {
        const auto windows = QApplication::topLevelWidgets();
        for (QWidget *t : windows) {
            auto *dialog = qobject_cast<QFileDialog *>(t);
            if (dialog && dialog->isVisible()) {
                watch.stop();
                openedAt = dialog->directory().absolutePath();
                dialog->reject();
            }
        }
    });
    watch.start(10);
    open();
    return openedAt;
}
