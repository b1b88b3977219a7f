#include "ui/sheets/SheetOverlay.h"

#include "ui/theme/FittingScrollView.h"
#include "ui/theme/Palette.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quillmere::sheets {

using namespace theme;

namespace {

// Keeps a sheet's square corners inside the card's rounded ones.
constexpr int kCardInset = 5;
constexpr int kShadowSpread = 10;

QColor scrimColor(const Palette &palette)
{
    return QColor(0, 0, 0, palette.isDark() ? 128 : 77);
}

bool takesTabFocus(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisible();
}

bool isEscape(const QEvent *event)
{
    const auto *key = static_cast<const QKeyEvent *>(event);
    return key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

// Dims everything below it and shadows the card above it; a click on it
// goes nowhere.
class SheetScrim : public QWidget
{
public:
    explicit SheetScrim(QWidget *parent) : QWidget(parent) {}
    void setCardRect(const QRect &card)
    {
        m_card = card;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), scrimColor(paletteOf(this)));
        if (m_card.isEmpty())
            return;
        painter.setPen(Qt::NoPen);
        for (int spread = kShadowSpread; spread > 0; --spread) {
            painter.setBrush(QColor(0, 0, 0, 4 + (kShadowSpread - spread)));
            const qreal radius = SheetOverlay::kCornerRadius + spread;
            painter.drawRoundedRect(QRectF(m_card).adjusted(-spread, -spread + 3, spread, spread + 3), radius, radius);
        }
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    QRect m_card;
};

// One sheet on its rounded card. The sheet scrolls as a whole only when it
// cannot shrink to the room there is.
class SheetCard : public QWidget
{
public:
    SheetCard(QWidget *sheet, SheetOverlay *overlay) : QWidget(overlay), m_sheet(sheet), m_overlay(overlay)
    {
        setObjectName(QStringLiteral("sheetCard"));
        setFocusPolicy(Qt::ClickFocus);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(kCardInset, kCardInset, kCardInset, kCardInset);
        // A `SelfManagedSheet` scrolls its own body above its action row; wrapped in
        // a scroll view of its own it could not shrink, since a scroll area
        // never makes content with a height for its width shorter than that.
        if (dynamic_cast<SelfManagedSheet *>(sheet)) {
            layout->addWidget(sheet);
            return;
        }
        m_scroll = new FittingScrollView(this);
        m_scroll->setTrackRole(&SheetOverlay::sheetBackground);
        m_scroll->setWidget(sheet);
        layout->addWidget(m_scroll);
    }

    QWidget *sheet() const { return m_sheet; }
    QPointer<QWidget> focusWhenCovered;

protected:
    bool event(QEvent *event) override
    {
        // Escape belongs to the sheet, not to a shortcut of the window below.
        if (event->type() == QEvent::ShortcutOverride && isEscape(event)) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::PaletteChange && m_scroll)
            m_scroll->setTrackRole(&SheetOverlay::sheetBackground);
        const bool handled = QWidget::event(event);
        // The sheet grew or shrank (a section opened, an error appeared): the
        // card follows, still within the window. The overlay has no layout of
        // its own, so this request would end here.
        if (event->type() == QEvent::LayoutRequest)
            m_overlay->fit();
        return handled;
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (isEscape(event) && m_overlay->top() == m_sheet) {
            m_overlay->escape();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette palette = paletteOf(this);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(palette.line(), 1));
        painter.setBrush(SheetOverlay::sheetBackground(palette));
        painter.drawRoundedRect(shape, SheetOverlay::kCornerRadius, SheetOverlay::kCornerRadius);
    }

private:
    QPointer<QWidget> m_sheet;
    SheetOverlay *m_overlay;
    FittingScrollView *m_scroll = nullptr;
};

SheetOverlay::SheetOverlay(QWidget *frame) : QWidget(frame), m_frame(frame)
{
    setObjectName(QStringLiteral("sheetOverlay"));
    hide();
    frame->installEventFilter(this);
}

SheetOverlay::~SheetOverlay()
{
    // The sheets go now, while this is whole: each one's end is reported
    // back here.
    const bool wasUp = isUp();
    const std::vector<SheetCard *> cards = std::exchange(m_cards, {});
    m_scrims.clear();
    for (SheetCard *card : cards)
        delete card;
    if (wasUp)
        blockFrame(false);
}

QColor SheetOverlay::sheetBackground(const Palette &palette)
{
    return palette.panelShade();
}

SheetOverlay *SheetOverlay::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *overlay = qobject_cast<SheetOverlay *>(const_cast<QWidget *>(w)))
            return overlay;
    return nullptr;
}

QWidget *SheetOverlay::top() const
{
    return m_cards.empty() ? nullptr : m_cards.back()->sheet();
}

QWidget *SheetOverlay::base() const
{
    return m_cards.empty() ? nullptr : m_cards.front()->sheet();
}

QWidget *SheetOverlay::sheetOf(const QWidget *widget) const
{
    for (const SheetCard *card : m_cards) {
        QWidget *sheet = card->sheet();
        if (sheet && (sheet == widget || sheet->isAncestorOf(widget)))
            return sheet;
    }
    return nullptr;
}

bool SheetOverlay::isOverAnother(const QWidget *sheet) const
{
    const QWidget *holder = sheetOf(sheet);
    return holder && holder != base();
}

void SheetOverlay::push(QWidget *sheet)
{
    if (m_cards.empty()) {
        blockFrame(true);
    } else {
        SheetCard *covered = m_cards.back();
        QWidget *focus = QApplication::focusWidget();
        covered->focusWhenCovered = covered->isAncestorOf(focus) ? focus : nullptr;
        covered->setEnabled(false);
    }
    auto *scrim = new SheetScrim(this);
    auto *card = new SheetCard(sheet, this);
    m_scrims.push_back(scrim);
    m_cards.push_back(card);
    // A sheet that deletes itself closes too, with whatever is above it.
    connect(sheet, &QObject::destroyed, this, [this, card] {
        if (std::find(m_cards.begin(), m_cards.end(), card) != m_cards.end())
            closeFrom(card);
    });
    fit();
    raise();
    show();
    scrim->show();
    scrim->raise();
    card->show();
    card->raise();
    focusTop(nullptr);
}

void SheetOverlay::dismiss(QWidget *sheet)
{
    QWidget *holder = sheetOf(sheet);
    for (SheetCard *card : m_cards)
        if (holder && card->sheet() == holder)
            return closeFrom(card);
}

void SheetOverlay::closeFrom(SheetCard *bottom)
{
    while (!m_cards.empty()) {
        SheetCard *card = m_cards.back();
        SheetScrim *scrim = m_scrims.back();
        m_cards.pop_back();
        m_scrims.pop_back();
        card->hide();
        scrim->hide();
        card->deleteLater();
        scrim->deleteLater();
        if (card == bottom)
            break;
    }
    if (m_cards.empty()) {
        hide();
        blockFrame(false);
        return;
    }
    SheetCard *uncovered = m_cards.back();
    uncovered->setEnabled(true);
    focusTop(uncovered->focusWhenCovered);
}

void SheetOverlay::clear()
{
    if (QWidget *sheet = base())
        dismiss(sheet);
}

bool SheetOverlay::escape()
{
    QWidget *sheet = top();
    if (!sheet)
        return false;
    if (auto *view = dynamic_cast<SelfManagedSheet *>(sheet))
        view->requestCancel();
    else if (isOverAnother(sheet))
        dismiss(sheet);
    else
        emit dismissRequested(sheet);
    return true;
}

void SheetOverlay::focusTop(QWidget *preferred)
{
    SheetCard *card = m_cards.back();
    if (preferred && card->isAncestorOf(preferred) && takesTabFocus(preferred)) {
        preferred->setFocus(Qt::OtherFocusReason);
        return;
    }
    QWidget *sheet = card->sheet();
    if (takesTabFocus(sheet)) {
        sheet->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (sheet->focusProxy() && takesTabFocus(sheet->focusProxy())) {
        sheet->focusProxy()->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (QWidget *w = sheet->nextInFocusChain(); w && w != sheet; w = w->nextInFocusChain()) {
        if (sheet->isAncestorOf(w) && takesTabFocus(w)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    card->setFocus(Qt::OtherFocusReason);
}

void SheetOverlay::blockFrame(bool blocked)
{
    if (blocked) {
        QWidget *focus = QApplication::focusWidget();
        m_focusBefore = focus && m_frame->isAncestorOf(focus) ? focus : nullptr;
        for (QObject *child : m_frame->children()) {
            auto *widget = qobject_cast<QWidget *>(child);
            // What was disabled on its own stays so afterwards.
            if (!widget || widget == this || widget->isWindow() || widget->testAttribute(Qt::WA_ForceDisabled))
                continue;
            widget->setEnabled(false);
            m_blocked.emplace_back(widget);
        }
        return;
    }
    for (const QPointer<QWidget> &widget : m_blocked)
        if (widget)
            widget->setEnabled(true);
    m_blocked.clear();
    if (m_focusBefore && m_focusBefore->isEnabled() && m_focusBefore->isVisible())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    m_focusBefore = nullptr;
}

void SheetOverlay::fit()
{
    if (m_fitting)
        return;
    const QScopedValueRollback<bool> fitting(m_fitting, true);
    setGeometry(m_frame->rect());
    // Until the window is on screen there is nothing to bound the cards by.
    const bool bounded = m_frame->isVisible();
    const QRect room = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    for (std::size_t i = 0; i < m_cards.size(); ++i) {
        SheetCard *card = m_cards[i];
        int width = FittingScrollView::preferredSize(card, -1).width();
        if (bounded)
            width = qMax(card->minimumSizeHint().width(), qMin(width, room.width()));
        QSize size = FittingScrollView::preferredSize(card, width);
        if (bounded)
            size.setHeight(qMin(size.height(), room.height()));
        QRect geometry(QPoint(), size);
        geometry.moveCenter(rect().center());
        if (bounded && geometry.top() < room.top())
            geometry.moveTop(room.top());
        card->setGeometry(geometry);
        m_scrims[i]->setGeometry(rect());
        m_scrims[i]->setCardRect(geometry);
    }
}

bool SheetOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_frame && isUp()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest))
        fit();
    return QWidget::eventFilter(watched, event);
}

bool SheetOverlay::event(QEvent *event)
{
    // A sheet grew or shrank: its card follows, still within the window.
    if (event->type() == QEvent::LayoutRequest && isUp())
        fit();
    return QWidget::event(event);
}

} // namespace quillmere::sheets

#include "moc_SheetOverlay.cpp"
