#pragma once

#include "service/records/Agent.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/theme/ElidedLabel.h"

#include <QIcon>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;

namespace quillmere {
class WindowState;
} // namespace quillmere

namespace quillmere::settings {

// A symbol and a text side by side, both in one colour role.
class SymbolText : public QWidget
{
    Q_OBJECT

public:
    SymbolText(const QString &symbol, const QString &text, theme::RoleLabel::Role role, theme::TextStyle style,
               QWidget *parent = nullptr);

    theme::RoleLabel *label() const { return m_text; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintSymbol();

    QString m_symbol;
    theme::RoleLabel::Role m_role;
    qreal m_size;
    QLabel *m_icon;
    theme::RoleLabel *m_text;
};

// A section's heading: its title (16 px semibold, a heading for the screen
// reader) over one muted line.
QWidget *settingsSection(const QString &title, const QString &detail, QWidget *parent);

// A muted caption whose words depend on what closing the window does: it
// says `staying` where the app waits in the status area and `quitting` where
// the desktop has none (the window state's `closingQuits`), and follows it.
theme::RoleLabel *closingCaption(quillmere::WindowState &window, const QString &staying, const QString &quitting,
                                 theme::TextStyle style, QWidget *parent);

// An agent's brand mark as a button icon, drawn for the widget's palette.
QIcon agentIcon(quillmere::Agent agent, int size, const QWidget *widget);

// The panels open without blocking, where the last choice of the same
// `purpose` was (FilePurpose, ui/theme/FileDialogs.h).
// A folder chooser: folders only, new folders allowed, `prompt` on its
// confirm button. None when cancelled.
QCoro::Task<std::optional<QString>> chooseDirectory(QWidget *parent, QString purpose, QString title, QString prompt);
// An open panel for one existing file of the given name filters.
QCoro::Task<std::optional<QString>> chooseOpenFile(QWidget *parent, QString purpose, QString title,
                                                   QStringList filters);
// A save panel proposing `proposedName`, restricted to that name's extension.
QCoro::Task<std::optional<QString>> chooseSaveFile(QWidget *parent, QString purpose, QString title,
                                                   QString proposedName);

} // namespace quillmere::settings
