#pragma once

#include "ui/theme/Divider.h"
#include "ui/theme/RoleLabel.h"

#include <QLabel>
#include <QWidget>

namespace quillmere::window {

// A title in the palette's display face, which follows the theme (a serif
// in paper).
class DisplayTitle : public QLabel
{
    Q_OBJECT

public:
    DisplayTitle(const QString &text, theme::TextStyle style, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyFont();
    theme::TextStyle m_style;
};

// The empty state of a page: a symbol, a title and an optional description,
// centred in the space it is given.
class EmptyState : public QWidget
{
    Q_OBJECT

public:
    EmptyState(const QString &symbol, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setDescription(const QString &description);
    QString title() const;
    QString description() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyLook();

    QString m_symbol;
    QLabel *m_image;
    QLabel *m_title;
    QLabel *m_description;
};

// A page whose content comes later: its title, nothing more.
class PlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);
};

} // namespace quillmere::window

class QPushButton;

namespace quillmere::window {

// The start-up panels: a symbol, a title, a description and "Retry".
class UnavailablePanel : public QWidget
{
    Q_OBJECT

public:
    UnavailablePanel(const QString &title, QWidget *parent = nullptr);

    void setDescription(const QString &description);
    QString description() const;
    QPushButton *retryButton() const { return m_retry; }

signals:
    void retry();

private:
    EmptyState *m_state;
    QPushButton *m_retry;
};

} // namespace quillmere::window
