#pragma once

#include "model/WorkspaceModel.h"
#include "service/BusyWork.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace quillmere::theme {
class IconButton;
} // namespace quillmere::theme

class QHBoxLayout;
class QKeyEvent;
class QPushButton;
class QVBoxLayout;

namespace quillmere::sheets {

// The header row of a sheet: its title in the display face and a close
// button. The close button runs `close`, or clears the model's sheet.
class SheetTitle : public QWidget
{
    Q_OBJECT

public:
    SheetTitle(quillmere::WorkspaceModel &model, const QString &title, std::function<void()> close = {},
               QWidget *parent = nullptr);

    // The compact header of the sheets over a task's thread: the title in a
    // text style, semibold, a muted caption-size line below it, and the
    // sheet's own text button at the trailing edge, which the sheet labels,
    // wires and disables as it needs.
    struct Compact
    {
        theme::TextStyle style = theme::TextStyle::title2;
        // None when empty.
        QString caption;
        // None when null.
        QPushButton *close = nullptr;
    };
    SheetTitle(const QString &title, Compact compact, QWidget *parent = nullptr);

    // The compact header's further lines below its caption, and buttons
    // before its close button at the same edge.
    void addLine(QWidget *line);
    void addAction(QAbstractButton *action);

    QLabel *titleLabel() const { return m_title; }
    QAbstractButton *closeButton() const { return m_close; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QLabel *m_title;
    QAbstractButton *m_close;
    QHBoxLayout *m_row = nullptr;
    QVBoxLayout *m_titles = nullptr;
    bool m_display = true;
};

// A one-line link with a symbol that opens its address in the browser. An
// address that does not parse shows nothing and takes no space.
class WebLink : public QWidget
{
    Q_OBJECT

public:
    WebLink(const QString &title, const QString &url, const QString &symbol, QWidget *parent = nullptr);

    QSize sizeHint() const override;

signals:
    void activated(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_title;
    QUrl m_url;
    QString m_symbol;
};

// The label of a disclosure group: a turning chevron and its title. Checked
// means open.
class DisclosureButton : public QAbstractButton
{
    Q_OBJECT

public:
    DisclosureButton(const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Closes the sheet that holds `from`: a sheet opened over another goes
// back to the one below; the window's own sheet clears the model's sheet.
void closeSheet(QWidget *from, quillmere::WorkspaceModel &model);

// The frame every workspace sheet shares: the sheet background, a column of
// fixed width that scrolls once the window bounds it, an action row below it
// that stays in view, a busy state that disables everything in it, an error
// line above the buttons, and Escape, which cancels unless a write is in
// flight.
class SheetView : public QWidget, public SelfManagedSheet
{
    Q_OBJECT

public:
    bool isBusy() const { return m_busy; }
    // Nothing while busy.
    void requestCancel() override;
    // A sheet that is busy holds on to its window.
    bool canDismiss() const { return !m_busy; }
    QString errorText() const;
    // The action row's area, for tests and presenters.
    QWidget *footer() const { return m_footer; }

signals:
    void busyChanged(bool busy);

protected:
    SheetView(quillmere::WorkspaceModel &model, int width, int margin, int spacing, QWidget *parent);

    // Closes the sheet by default.
    virtual void cancel();

    void setBusy(bool busy);
    // Sends one write and closes the sheet once it succeeds; a failure stays
    // in the error line. The sheet may be closed while the write is in flight.
    template <class Reply, quillmere::ops::Road R>
    QCoro::Task<> sendThenClose(quillmere::ops::Request<Reply, R> request);
    // The caption-size line in the danger colour above the buttons; hidden
    // while empty.
    theme::RoleLabel *errorLine() const { return m_error; }
    void setError(const std::optional<std::string> &error);
    // The scrolling column the sheet lays its content out in.
    QVBoxLayout *column() const { return m_column; }
    QWidget *body() const { return m_body; }
    // Fills the action row: "Cancel" (Escape) and the sheet's primary button
    // after a flexible space. The row is returned for further buttons.
    QHBoxLayout *buttonRow(QPushButton *cancelButton, QPushButton *primary);
    // The action row's column, for sheets that lay their buttons out
    // otherwise; the error line is its first item.
    QVBoxLayout *footerColumn() const { return m_footerColumn; }
    // A rule above the buttons, below the error line.
    void addFooterDivider();
    QPushButton *makeCancelButton(const QString &title = QStringLiteral("Cancel"));

    // Redraws what was drawn in the palette's colours at construction.
    virtual void updateLook() {}

    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

    quillmere::WorkspaceModel &m_model;

private:
    friend quillmere::BusyWork;

    QWidget *m_body;
    QVBoxLayout *m_column;
    QWidget *m_footer;
    QVBoxLayout *m_footerColumn;
    theme::RoleLabel *m_error;
    bool m_busy = false;
    QPointer<QWidget> m_focusBeforeBusy;
};

template <class Reply, quillmere::ops::Road R>
QCoro::Task<> SheetView::sendThenClose(quillmere::ops::Request<Reply, R> request)
{
    QPointer<SheetView> self(this);
    quillmere::WorkspaceModel *model = &m_model;
    return quillmere::BusyWork::settle(self, [self, model, request = std::move(request)]() mutable -> QCoro::Task<> {
        co_await model->send(std::move(request));
        if (self)
            closeSheet(self, *model);
    });
}

// A sheet of a title and a rule over a page that scrolls vertically, on the
// sheet background.
class ScrollingSheet : public QWidget
{
    Q_OBJECT

public:
    ScrollingSheet(quillmere::WorkspaceModel &model, const QString &title, QMargins titleMargins, int pageSpacing,
                   QWidget *parent);

protected:
    // Adds to the page, below what is there; the page keeps its slack below.
    void addToPage(QWidget *widget);
    void addToPage(QLayout *layout);

    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_page;
};

// The "Connect an agent" panel: the connection setup form, taller once the
// agent connection is ready.
class ConnectAgentPanel : public ScrollingSheet
{
    Q_OBJECT

public:
    // `setup` is the settings area's connection form, shown without its own
    // title; the panel takes it over.
    ConnectAgentPanel(quillmere::WorkspaceModel &model, QWidget *setup, QWidget *parent = nullptr);

    static QSize sizeFor(const quillmere::WorkspaceModel &model);

private:
    void fit();

    quillmere::WorkspaceModel &m_model;
};

} // namespace quillmere::sheets
