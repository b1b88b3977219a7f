#include "ui/theme/FileDialogs.h"

#include "ui/theme/core/FileDialogFolders.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace quillmere::theme {

namespace {

// The user's settings file, the one the main profile's defaults live in.
QSettings userSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmere"),
                     QStringLiteral("Quillmere"));
}

// Where the desktop offers no dialog of its own (no platform theme, no
// portal), Qt's own shows: at its small default size, or the size of the
// sheet that asked, its detail columns are cut. A desktop's own dialog
// ignores the size.
constexpr QSize kQtDialogSize{860, 560};

QSize qtDialogSize(const QWidget *parent)
{
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return kQtDialogSize;
    return kQtDialogSize.boundedTo(screen->availableSize() * 9 / 10);
}

} // namespace

QFileDialog *fileDialog(QWidget *parent, const QString &title, const QString &purpose)
{
    auto *dialog = new QFileDialog(parent, title);
    dialog->resize(qtDialogSize(parent).expandedTo(dialog->sizeHint()));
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
