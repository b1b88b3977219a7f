#pragma once

#include "ui/theme/Palette.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::window {

// A row with a background shade and an optional hairline along its bottom.
class ShadedRow : public QWidget
{
    Q_OBJECT

public:
    using Shade = QColor (theme::Palette::*)() const;
    ShadedRow(Shade shade, bool line, QWidget *parent);
    void setShade(Shade shade);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Shade m_shade;
    bool m_line;
};

// The bars above the page, each following only the model's changes it
// shows; icons are drawn again only when the palette changes.

// The header: the About page's breadcrumb, "Ask Quillmere" and, while the
// agent connection is ready, "Ask my agent". Absent while a task is open.
class HeaderBar : public ShadedRow
{
    Q_OBJECT

public:
    HeaderBar(quillmere::WorkspaceModel &model, QWidget *parent);
    QPushButton *askAgent() const { return m_askAgent; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshIcons();

    quillmere::WorkspaceModel &m_model;
    QWidget *m_breadcrumb;
    QLabel *m_chevron;
    QPushButton *m_askQuillmere;
    QPushButton *m_askAgent;
};

// The strip that reports a lost or failing service connection.
class ConnectionStrip : public ShadedRow
{
    Q_OBJECT

public:
    ConnectionStrip(quillmere::WorkspaceModel &model, QWidget *parent);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshIcon();

    quillmere::WorkspaceModel &m_model;
    QLabel *m_icon;
    QLabel *m_text;
    QPushButton *m_retry;
    std::optional<bool> m_showsError;
};

// The one-line banner with "Undo" for a task just moved to Trash.
class BannerRow : public ShadedRow
{
    Q_OBJECT

public:
    BannerRow(quillmere::WorkspaceModel &model, QWidget *parent);

private:
    void refresh();

    quillmere::WorkspaceModel &m_model;
    QLabel *m_text;
    QPushButton *m_undo;
};

} // namespace quillmere::window
