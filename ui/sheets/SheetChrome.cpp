#include "ui/sheets/SheetChrome.h"

#include "model/WorkspaceModel.h"
#include "pairwell/Error.h"
#include "ui/sheets/SheetOverlay.h"
#include "ui/theme/FittingScrollView.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Links.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::sheets {

using namespace theme;

SheetTitle::SheetTitle(quillmere::WorkspaceModel &model, const QString &title, std::function<void()> close,
                       QWidget *parent)
    : QWidget(parent), m_title(new QLabel(title, this)),
      m_close(new IconButton(QStringLiteral("xmark"), QStringLiteral("Close ") + title, this))
{
    setObjectName(QStringLiteral("sheetTitle"));
    m_title->setObjectName(QStringLiteral("sheetTitleText"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAccessibleName(title);
    m_title->setFont(paletteOf(this).display(TextStyle::sheetTitle, QFont::DemiBold));
    m_title->setWordWrap(true);
    m_close->setObjectName(QStringLiteral("sheetTitleClose"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_close, &IconButton::clicked, this, [this, &model, close = std::move(close)] {
        if (close)
            close();
        else
            closeSheet(this, model);
    });
}

SheetTitle::SheetTitle(const QString &title, Compact compact, QWidget *parent)
    : QWidget(parent), m_title(new QLabel(title, this)), m_close(compact.close), m_display(false)
{
    setObjectName(QStringLiteral("sheetTitle"));
    m_title->setObjectName(QStringLiteral("sheetTitleText"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(textFont(compact.style, QFont::DemiBold));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_titles = new QVBoxLayout;
    m_titles->setSpacing(4);
    m_titles->addWidget(m_title);
    if (!compact.caption.isEmpty())
        m_titles->addWidget(new RoleLabel(compact.caption, TextStyle::caption, RoleLabel::Role::muted, this));
    m_row->addLayout(m_titles, 1);
    if (m_close) {
        m_close->setParent(this);
        m_close->setAccessibleName(m_close->text());
        m_row->addWidget(m_close, 0, Qt::AlignTop);
    }
}

void SheetTitle::addLine(QWidget *line)
{
    Q_ASSERT(m_titles); // the compact header's
    line->setParent(this);
    m_titles->addWidget(line);
}

void SheetTitle::addAction(QAbstractButton *action)
{
    Q_ASSERT(m_row);
    action->setParent(this);
    m_row->insertWidget(m_close ? m_row->indexOf(m_close) : m_row->count(), action, 0, Qt::AlignTop);
}

void SheetTitle::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_display)
        m_title->setFont(paletteOf(this).display(TextStyle::sheetTitle, QFont::DemiBold));
}

WebLink::WebLink(const QString &title, const QString &url, const QString &symbol, QWidget *parent)
    : QWidget(parent), m_title(title), m_url(url, QUrl::StrictMode), m_symbol(symbol)
{
    if (url.isEmpty() || !m_url.isValid() || m_url.scheme().isEmpty())
        m_url = QUrl();
    setCursor(Qt::PointingHandCursor);
    setFont(textFont(TextStyle::callout));
    setAccessibleName(title);
    setVisible(m_url.isValid());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize WebLink::sizeHint() const
{
    if (!m_url.isValid())
        return {0, 0};
    const QFontMetrics metrics(font());
    return {qCeil(icons::symbolSide(12)) + 5 + metrics.horizontalAdvance(m_title), metrics.height()};
}

void WebLink::paintEvent(QPaintEvent *)
{
    if (!m_url.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = paletteOf(this).actionAccent();
    const qreal side = icons::symbolSide(12);
    icons::paintSymbol(painter, QRectF(0, (height() - side) / 2, side, side), m_symbol, 12, color);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect().adjusted(qCeil(side) + 5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, m_title);
}

void WebLink::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_url.isValid()) {
        theme::openLink(this, m_url);
        emit activated(m_url);
    }
}

DisclosureButton::DisclosureButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(textFont(TextStyle::callout, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

namespace {

// Room between a disclosure's label and its focus ring, all round.
constexpr int kDisclosureRingGap = 4;

} // namespace

QSize DisclosureButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {2 * kDisclosureRingGap + qCeil(icons::symbolSide(10)) + 6 + metrics.horizontalAdvance(text()),
            2 * kDisclosureRingGap + metrics.height()};
}

void DisclosureButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette palette = paletteOf(this);
    const QColor color = isEnabled() ? palette.text() : palette.muted();
    const qreal side = icons::symbolSide(10);
    icons::paintSymbol(painter, QRectF(kDisclosureRingGap, (height() - side) / 2, side, side),
                       isChecked() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 10, color);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect().adjusted(kDisclosureRingGap + qCeil(side) + 6, 0, -kDisclosureRingGap, 0),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
        theme::paintFocusRing(painter, ring, palette);
    }
}

namespace {

// The action row's area: a hairline along its top while the body above it
// scrolls, so the buttons read as resting on the sheet's edge.
class SheetFooter : public QWidget
{
public:
    using QWidget::QWidget;
    void setRuled(bool ruled)
    {
        if (ruled == m_ruled)
            return;
        m_ruled = ruled;
        update();
    }
    void setRuleAllowed(bool allowed)
    {
        m_ruleAllowed = allowed;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_ruled && m_ruleAllowed)
            QPainter(this).fillRect(QRect(0, 0, width(), 1), paletteOf(this).line());
    }

private:
    bool m_ruled = false;
    bool m_ruleAllowed = true;
};

} // namespace

void closeSheet(QWidget *from, quillmere::WorkspaceModel &model)
{
    if (SheetOverlay *overlay = SheetOverlay::of(from); overlay && overlay->isOverAnother(from)) {
        overlay->dismiss(from);
        return;
    }
    model.window().setSheet(std::nullopt);
}

SheetView::SheetView(quillmere::WorkspaceModel &model, int width, int margin, int spacing, QWidget *parent)
    : QWidget(parent), m_model(model), m_body(new QWidget(this)), m_column(new QVBoxLayout(m_body)),
      m_footer(new SheetFooter(this)), m_footerColumn(new QVBoxLayout(m_footer)),
      m_error(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, m_footer))
{
    setAutoFillBackground(false);
    setFixedWidth(width);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new FittingScrollView(this);
    scroll->setObjectName(QStringLiteral("sheetBody"));
    scroll->setTrackRole(&SheetOverlay::sheetBackground);
    scroll->setWidget(m_body);
    m_body->setAutoFillBackground(false); // setWidget turned it on
    outer->addWidget(scroll, 1);
    outer->addWidget(m_footer);
    m_column->setContentsMargins(margin, margin, margin, 0);
    m_column->setSpacing(spacing);
    m_footerColumn->setContentsMargins(margin, spacing, margin, margin);
    m_footerColumn->setSpacing(spacing);
    m_footer->setObjectName(QStringLiteral("sheetFooter"));
    m_error->setObjectName(QStringLiteral("sheetError"));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();
    m_footerColumn->addWidget(m_error);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [footer = static_cast<SheetFooter *>(m_footer)](int, int maximum) { footer->setRuled(maximum > 0); });
}

bool SheetView::event(QEvent *event)
{
    // Escape is this sheet's cancel, whatever else in the window listens
    // for it.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void SheetView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        requestCancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SheetView::requestCancel()
{
    if (!m_busy)
        cancel();
}

void SheetView::cancel()
{
    closeSheet(this, m_model);
}

QString SheetView::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void SheetView::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    // Disabling drops the focus; the field the user was in gets it back.
    if (busy) {
        QWidget *focus = QApplication::focusWidget();
        m_focusBeforeBusy = isAncestorOf(focus) ? focus : nullptr;
    }
    m_body->setEnabled(!busy);
    m_footer->setEnabled(!busy);
    if (!busy && m_focusBeforeBusy && m_focusBeforeBusy->isVisible())
        m_focusBeforeBusy->setFocus(Qt::OtherFocusReason);
    emit busyChanged(busy);
}

void SheetView::setError(const std::optional<std::string> &error)
{
    m_error->setText(error ? shownText(*error) : QString());
    m_error->setVisible(error.has_value());
}

QPushButton *SheetView::makeCancelButton(const QString &title)
{
    auto *button = new QPushButton(title, m_footer);
    button->setObjectName(QStringLiteral("sheetCancel"));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, &SheetView::requestCancel);
    return button;
}

QHBoxLayout *SheetView::buttonRow(QPushButton *cancelButton, QPushButton *primary)
{
    auto *row = new QHBoxLayout;
    m_footerColumn->addLayout(row);
    row->setSpacing(10);
    row->addStretch(1);
    if (cancelButton)
        row->addWidget(cancelButton, 0, Qt::AlignVCenter);
    if (primary) {
        primary->setAutoDefault(false);
        row->addWidget(primary, 0, Qt::AlignVCenter);
    }
    return row;
}

void SheetView::addFooterDivider()
{
    m_footerColumn->insertWidget(1, new Divider(Qt::Horizontal, m_footer));
    // The sheet's own rule already parts the buttons from what scrolls.
    static_cast<SheetFooter *>(m_footer)->setRuleAllowed(false);
}

void SheetView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), SheetOverlay::sheetBackground(paletteOf(this)));
}

void SheetView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateLook();
}

ScrollingSheet::ScrollingSheet(quillmere::WorkspaceModel &model, const QString &title, QMargins titleMargins,
                               int pageSpacing, QWidget *parent)
    : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *heading = new SheetTitle(model, title, {}, this);
    heading->layout()->setContentsMargins(titleMargins);
    stack->addWidget(heading);
    stack->addWidget(new Divider(Qt::Horizontal, this));
    auto *scroll = new ThemedScrollView(Qt::Vertical, this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setTrackRole(&SheetOverlay::sheetBackground);
    // It takes focus so the keyboard can scroll it: the screen reader names it by the sheet,
    // and the ring shows the keys will scroll it.
    scroll->setAccessibleName(title);
    theme::ringWhileFocused(scroll, scroll, 6);
    auto *page = new QWidget;
    m_page = new QVBoxLayout(page);
    m_page->setContentsMargins(24, 24, 24, 24);
    m_page->setSpacing(pageSpacing);
    m_page->addStretch(1);
    scroll->setWidget(page);
    stack->addWidget(scroll, 1);
}

void ScrollingSheet::addToPage(QWidget *widget)
{
    m_page->insertWidget(m_page->count() - 1, widget);
}

void ScrollingSheet::addToPage(QLayout *layout)
{
    m_page->insertLayout(m_page->count() - 1, layout);
}

void ScrollingSheet::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), SheetOverlay::sheetBackground(paletteOf(this)));
}

ConnectAgentPanel::ConnectAgentPanel(quillmere::WorkspaceModel &model, QWidget *setup, QWidget *parent)
    : ScrollingSheet(model, QStringLiteral("Connect an agent"), QMargins(24, 24, 24, 24), 0, parent), m_model(model)
{
    setObjectName(QStringLiteral("connectAgentPanel"));
    if (setup)
        addToPage(setup);
    connect(&model.store(), &quillmere::WorkspaceStore::workspaceChanged, this, &ConnectAgentPanel::fit);
    fit();
}

QSize ConnectAgentPanel::sizeFor(const quillmere::WorkspaceModel &model)
{
    const auto &workspace = model.store().workspace();
    const bool ready = workspace && workspace->agentConnectionReady.value_or(false);
    return {610, ready ? 535 : 250};
}

void ConnectAgentPanel::fit()
{
    setFixedSize(sizeFor(m_model));
}

} // namespace quillmere::sheets

#include "moc_SheetChrome.cpp"
