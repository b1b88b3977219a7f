#pragma once

#include "service/records/Agent.h"
#include "ui/sheets/SheetChrome.h"

#include <QIcon>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;

// One line of text shortened with "…" where it does not fit; the whole text
// is its hover help.
class ElidedLabel : public SheetLabel
{
    Q_OBJECT

public:
    ElidedLabel(Role role, qreal size, Qt::TextElideMode mode, QWidget *parent = nullptr, bool monospaced = false);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_fullText;
    Qt::TextElideMode m_mode;
};

// A symbol and a text side by side, both in one colour role.
class SymbolText : public QWidget
{
    Q_OBJECT

public:
    SymbolText(const QString &symbol, const QString &text, SheetLabel::Role role, qreal size,
               QWidget *parent = nullptr);

    SheetLabel *label() const { return m_text; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintSymbol();

    QString m_symbol;
    SheetLabel::Role m_role;
    qreal m_size;
    QLabel *m_icon;
    SheetLabel *m_text;
};

// An agent's brand mark as a button icon, drawn for the widget's palette.
QIcon agentIcon(quillmere::Agent agent, int size, const QWidget *widget);

// A folder chooser opened without blocking: folders only, new folders
// allowed, `prompt` on its confirm button. None when cancelled.
QCoro::Task<std::optional<QString>> chooseDirectory(QWidget *parent, QString title, QString prompt);
// A save panel proposing `proposedName`, restricted to that name's extension.
QCoro::Task<std::optional<QString>> chooseSaveFile(QWidget *parent, QString title, QString proposedName);
