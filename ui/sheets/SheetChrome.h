#pragma once

#include "model/WorkspaceModel.h"
#include "service/ServiceFailure.h"
#include "ui/theme/Palette.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMargins>
#include <QUrl>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <string>

class IconButton;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

// A text in one of the palette's colour roles, kept in step with the theme.
class SheetLabel : public QLabel
{
    Q_OBJECT

public:
    enum class Role { text, muted, danger };

    SheetLabel(const QString &text, Role role, qreal size, QWidget *parent = nullptr,
               QFont::Weight weight = QFont::Normal);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();
    Role m_role;
};

// The header row of a sheet: its title in the display face and a close
// button. The close button runs `close`, or clears the model's sheet.
class SheetTitle : public QWidget
{
    Q_OBJECT

public:
    SheetTitle(quillmere::WorkspaceModel &model, const QString &title, std::function<void()> close = {},
               QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    IconButton *closeButton() const { return m_close; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QLabel *m_title;
    IconButton *m_close;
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

// A 1-pixel rule in the palette's line colour.
class SheetDivider : public QWidget
{
    Q_OBJECT

public:
    explicit SheetDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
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

// The frame every workspace sheet shares: the sheet background, a column of
// fixed width, a busy state that disables everything in it, an error line,
// and Escape, which cancels unless a write is in flight.
class SheetView : public QWidget
{
    Q_OBJECT

public:
    // The sheet's background, whatever the theme's card colour.
    static QColor background(const Palette &palette);

    bool isBusy() const { return m_busy; }
    // What "Cancel", Escape and the title's close button do; nothing while
    // busy. Presenters call it for a dismissal by the window system too.
    void requestCancel();
    // A sheet that is busy holds on to its window.
    bool canDismiss() const { return !m_busy; }
    QString errorText() const;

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
    // The caption-size line in the danger colour; hidden while empty.
    SheetLabel *errorLine() const { return m_error; }
    void setError(const std::optional<std::string> &error);
    QVBoxLayout *column() const { return m_column; }
    QWidget *body() const { return m_body; }
    // "Cancel" (Escape) and the sheet's primary button after a flexible space.
    QHBoxLayout *buttonRow(QPushButton *cancelButton, QPushButton *primary);
    QPushButton *makeCancelButton(const QString &title = QStringLiteral("Cancel"));

    // Redraws what was drawn in the palette's colours at construction.
    virtual void updateLook() {}

    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

    quillmere::WorkspaceModel &m_model;

private:
    QWidget *m_body;
    QVBoxLayout *m_column;
    SheetLabel *m_error;
    bool m_busy = false;
};

template <class Reply, quillmere::ops::Road R>
QCoro::Task<> SheetView::sendThenClose(quillmere::ops::Request<Reply, R> request)
{
    QPointer<SheetView> self(this);
    quillmere::WorkspaceModel *model = &m_model;
    std::exception_ptr failure;
    try {
        co_await model->send(std::move(request));
        if (self)
            model->setSheet(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        self->setError(quillmere::describeFailure(failure));
    self->setBusy(false);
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
