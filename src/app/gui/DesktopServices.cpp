#include "DesktopServices.h"

#include "SpecialFolder.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

QString StandardDesktopServices::chooseFolder(QWidget *parent, const QString &prompt, const QString &startIn)
{
    // Always a folder the person knows: given none, the dialog opens in the process's
    // working folder.
    QFileDialog dialog(parent, prompt, startIn.isEmpty() ? QDir::homePath() : startIn);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

FolderItem StandardDesktopServices::chooseFile(QWidget *parent, const QString &prompt, const QString &startIn)
{
    // As the folder dialog: never in the process's working folder.
    QFileDialog dialog(parent, prompt, startIn.isEmpty() ? QDir::homePath() : startIn);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return FolderItem();
    return FolderItem(dialog.selectedFiles().constFirst());
}

QString StandardDesktopServices::chooseSavePath(QWidget *parent, const QString &suggestedName)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A sheet of the window: it blocks this window only.
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setDirectory(SpecialFolder::Documents().path());
    dialog.selectFile(suggestedName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

bool StandardDesktopServices::askKeepLargerImage(QWidget *window, QWidget *sheet, const QString &title,
                                                 const QString &message, const QString &saveCaption,
                                                 const QString &dontSaveCaption)
{
    QMessageBox box(window);
    box.setIcon(QMessageBox::Information);
    box.setText(title);
    box.setInformativeText(message);
    QPushButton *save = box.addButton(saveCaption, QMessageBox::AcceptRole);
    QPushButton *dontSave = box.addButton(dontSaveCaption, QMessageBox::DestructiveRole);
    box.setDefaultButton(save);
    // Only a click on Don't Save discards the image: Escape and the window's close keep it.
    box.setEscapeButton(save);
    box.setWindowModality(Qt::ApplicationModal);
    // The user is drawn to the application while the question waits.
    QApplication::beep();
    if (QWidget *w = window ? window : sheet)
        QApplication::alert(w, 0);
    box.exec();
    return box.clickedButton() != dontSave;
}

void StandardDesktopServices::openFile(const FolderItem &item)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(item.path()));
}
