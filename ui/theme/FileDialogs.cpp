#include "ui/theme/FileDialogs.h"

#include "ui/theme/core/FileDialogFolders.h"

#include <QFileDialog>
#include <QSettings>

namespace quillmere::theme {

namespace {

// The user's settings file, the one the main profile's defaults live in.
QSettings userSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmere"),
                     QStringLiteral("Quillmere"));
}

} // namespace

QFileDialog *fileDialog(QWidget *parent, const QString &title, const QString &purpose)
{
    auto *dialog = new QFileDialog(parent, title);
    dialog->setDirectory(FileDialogFolders::startFolder(userSettings(), purpose));
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, purpose] {
        const QStringList chosen = dialog->selectedFiles();
        if (chosen.isEmpty())
            return;
        QSettings settings = userSettings();
        FileDialogFolders::remember(settings, purpose, chosen.first());
    });
    return dialog;
}

} // namespace quillmere::theme
