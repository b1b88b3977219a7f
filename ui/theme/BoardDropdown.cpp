#include "ui/theme/BoardDropdown.h"

#include "ui/theme/AgentMark.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/PopupLook.h"
#include "ui/theme/ThemedScrollView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace quillmere::theme {

namespace {

constexpr int kListWidth = 236;
constexpr int kRowHeight = 34;
constexpr int kRowSpacing = 3;
constexpr int kListInset = 7;

// The sizes of the trigger and the list's rows, in logical pixels.
struct DropdownMetrics
{
    static constexpr qreal kListRadius = 12;
    static constexpr qreal kRowRadius = 7;
    static constexpr int kRowInset = 11; // left and right inside a row
    static constexpr int kRowGap = 9;    // between a row's mark, label and check
    static constexpr qreal kRowFontSize = 13;
    static constexpr qreal kCheckSize = 11;
    static constexpr qreal kSelectedRowOpacity = 0.5;
    static constexpr int kMarkSize = 16; // an agent's mark, in a row or on the trigger
    static constexpr int kTextGap = 10;  // between the trigger's icon, texts and chevron
    static constexpr qreal kValueFontSize = 13;
    static constexpr qreal kTitleFontSize = 10;
    static constexpr qreal kChevronSize = 10;
    static constexpr int kTitleGap = 3; // between the title and the value
    static constexpr qreal kIconBoxRadius = 8;
    static constexpr qreal kIconBoxOpacity = 0.11;
    static constexpr qreal kSymbolSize = 13;
    static constexpr qreal kInactiveOpacity = 0.46;
};
using M = DropdownMetrics;

struct TriggerMetrics
{
    int iconBox;
    int inset;
    int height;
    qreal radius;
};

TriggerMetrics triggerMetrics(bool compact)
{
    return compact ? TriggerMetrics{16, 12, 34, 17} : TriggerMetrics{29, 10, 50, 13};
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

// The rows of the open list, painted in one pass.
class DropdownRows : public QWidget
{
public:
    explicit DropdownRows(BoardDropdownBase *owner) : m_owner(owner)
    {
        setMouseTracking(true);
        setFixedHeight(contentHeight());
    }

    int contentHeight() const
    {
        const int n = int(m_owner->rows().size());
        return n == 0 ? 2 * kListInset : 2 * kListInset + n * kRowHeight + (n - 1) * kRowSpacing;
    }

    QRect rowRect(int index) const
    {
        return {kListInset, kListInset + index * (kRowHeight + kRowSpacing), width() - 2 * kListInset, kRowHeight};
    }

    int rowAt(QPoint pos) const
    {
        for (int i = 0; i < int(m_owner->rows().size()); ++i)
            if (rowRect(i).contains(pos))
                return i;
        return -1;
    }

    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    BoardDropdownBase *m_owner;
    int m_pointerRow = -1;
};

class DropdownPopup : public QWidget
{
public:
    explicit DropdownPopup(BoardDropdownBase *owner)
        : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint), m_owner(owner)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_WindowPropagation);
        // Rounded by a mask: see-through corners are black without a compositor.
        roundPopupCorners(this, M::kListRadius);
        // A click on the trigger while open only closes the list.
        setAttribute(Qt::WA_NoMouseReplay);
        setFocusPolicy(Qt::StrongFocus);
        auto *layout = new QVBoxLayout(this);
        // Only a right margin: the list's height is exactly its rows', so
        // eight rows never scroll, and the surface's border stays visible.
        layout->setContentsMargins(0, 0, 1, 0);
        m_scroll = new ThemedScrollView(Qt::Vertical, this);
        // The surface behind is the card colour, which is the list's track;
        // a clear track shows it without covering the rounded corners.
        m_scroll->setTrack(QColor(Qt::transparent));
        m_scroll->setFocusPolicy(Qt::NoFocus);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_rows = new DropdownRows(owner);
        m_scroll->setWidget(m_rows);
        m_rows->setAutoFillBackground(false); // setWidget turned it on
        layout->addWidget(m_scroll);
        const int n = int(owner->rows().size());
        setFixedSize(kListWidth, DropdownState::listHeight(n));
    }

    void scrollToRow(int index)
    {
        const QRect row = m_rows->rowRect(index);
        m_scroll->ensureVisible(row.center().x(), row.center().y(), 0, kRowHeight / 2);
    }

    void refresh() { m_rows->update(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintSurface(painter, rect(), M::kListRadius, std::nullopt, paletteOf(this));
    }

    void keyPressEvent(QKeyEvent *event) override;

    // The list's keys are its own while it is open: a sheet's Return (its
    // default action) or Escape must not act past the list.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Escape:
                event->accept();
                return true;
            default:
                break;
            }
        }
        return QWidget::event(event);
    }

    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        if (m_owner)
            m_owner->popupClosed();
    }

private:
    QPointer<BoardDropdownBase> m_owner;
    ThemedScrollView *m_scroll = nullptr;
    DropdownRows *m_rows = nullptr;
};

void DropdownRows::paintEvent(QPaintEvent *)
{
    const Palette palette = paletteOf(this);
    const DropdownState &state = m_owner->state();
    const QFont regular = uiFont(M::kRowFontSize);
    const QFont bold = uiFont(M::kRowFontSize, QFont::DemiBold);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < int(m_owner->rows().size()); ++i) {
        const auto &row = m_owner->rows()[std::size_t(i)];
        const QRect r = rowRect(i);
        switch (state.rowFill(i)) {
        case DropdownState::RowFill::hover:
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette.hoverShade());
            painter.drawRoundedRect(r, M::kRowRadius, M::kRowRadius);
            break;
        case DropdownState::RowFill::selected:
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(palette.selectionShade(), M::kSelectedRowOpacity));
            painter.drawRoundedRect(r, M::kRowRadius, M::kRowRadius);
            break;
        case DropdownState::RowFill::clear:
            break;
        }
        int left = r.left() + M::kRowInset;
        int right = r.right() - M::kRowInset;
        if (row.agent) {
            paintAgentMark(painter, QRectF(left, r.center().y() - (M::kMarkSize - 1) / 2.0, M::kMarkSize, M::kMarkSize),
                           quillmere::phoneAgent(*row.agent), palette.isDark());
            left += M::kMarkSize + M::kRowGap;
        }
        if (row.selected) {
            const qreal side = icons::symbolSide(M::kCheckSize);
            icons::paintSymbol(painter, QRectF(right - side, r.top(), side, r.height()), QStringLiteral("checkmark"),
                               M::kCheckSize, palette.accent(), QFont::DemiBold);
            right -= int(side) + M::kRowGap;
        }
        painter.setFont(row.selected ? bold : regular);
        painter.setPen(palette.text());
        const QRect textRect(left, r.top(), right - left, r.height());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(row.label, Qt::ElideRight, textRect.width()));
    }
}

void DropdownRows::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    if (row == m_pointerRow)
        return;
    if (m_pointerRow >= 0)
        m_owner->m_state.hoverLeave(m_pointerRow);
    m_pointerRow = row;
    if (row >= 0)
        m_owner->m_state.hoverEnter(row);
    update();
}

void DropdownRows::leaveEvent(QEvent *)
{
    if (m_pointerRow >= 0)
        m_owner->m_state.hoverLeave(m_pointerRow);
    m_pointerRow = -1;
    update();
}

void DropdownRows::mouseReleaseEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    if (row >= 0 && event->button() == Qt::LeftButton)
        m_owner->choose(row);
}

void DropdownPopup::keyPressEvent(QKeyEvent *event)
{
    if (!m_owner)
        return;
    DropdownState &state = m_owner->m_state;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!state.moveHighlight(event->key() == Qt::Key_Up ? -1 : 1)) {
            event->ignore();
            return;
        }
        scrollToRow(*state.highlighted());
        m_rows->update();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (const auto row = state.returnRow()) {
            m_owner->choose(*row);
            return;
        }
        event->ignore();
        return;
    case Qt::Key_Escape:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

BoardDropdownBase::BoardDropdownBase(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void BoardDropdownBase::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    updateAccessibility();
    updateGeometry();
    update();
}

void BoardDropdownBase::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void BoardDropdownBase::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    updateGeometry();
    update();
}

void BoardDropdownBase::setSymbolColor(const std::optional<QColor> &color)
{
    if (color == m_symbolColor)
        return;
    m_symbolColor = color;
    update();
}

QWidget *BoardDropdownBase::popup() const
{
    return m_popup;
}

void BoardDropdownBase::setRows(std::vector<Row> rows, const QString &valueLabel,
                                std::optional<quillmere::Agent> valueAgent)
{
    std::vector<bool> selected;
    selected.reserve(rows.size());
    for (const Row &row : rows)
        selected.push_back(row.selected);
    const bool countChanged = rows.size() != m_rows.size();
    m_rows = std::move(rows);
    m_state.setRows(std::move(selected));
    m_valueLabel = valueLabel;
    m_valueAgent = valueAgent;
    // A list open over a different number of rows no longer fits them.
    if (m_popup && countChanged)
        m_popup->close();
    else if (m_popup)
        m_popup->refresh();
    updateAccessibility();
    updateGeometry();
    update();
}

QSize BoardDropdownBase::sizeHint() const
{
    const TriggerMetrics m = triggerMetrics(m_compact);
    const int value = QFontMetrics(uiFont(M::kValueFontSize, QFont::DemiBold)).horizontalAdvance(m_valueLabel);
    const int title =
        m_compact ? 0 : QFontMetrics(uiFont(M::kTitleFontSize, QFont::Medium)).horizontalAdvance(m_title);
    const int chevron = qRound(icons::symbolSide(M::kChevronSize));
    // A pixel more than the text: the face is drawn half a pixel in on each
    // side, and text a fraction too wide for its area is elided.
    return {m.inset + m.iconBox + M::kTextGap + qMax(value, title) + 1 + M::kTextGap + chevron + m.inset, m.height};
}

int BoardDropdownBase::widestWidth() const
{
    const QFontMetrics metrics(uiFont(M::kValueFontSize, QFont::DemiBold));
    int widest = metrics.horizontalAdvance(m_valueLabel);
    for (const Row &row : m_rows)
        widest = qMax(widest, metrics.horizontalAdvance(row.label));
    return sizeHint().width() - metrics.horizontalAdvance(m_valueLabel) + widest;
}

QSize BoardDropdownBase::minimumSizeHint() const
{
    const TriggerMetrics m = triggerMetrics(m_compact);
    return {m.inset * 2 + m.iconBox + M::kTextGap + qRound(icons::symbolSide(M::kChevronSize)), m.height};
}

bool BoardDropdownBase::isActive() const
{
    return isEnabled() && !m_rows.empty();
}

void BoardDropdownBase::paintEvent(QPaintEvent *)
{
    const Palette palette = paletteOf(this);
    const TriggerMetrics m = triggerMetrics(m_compact);
    const bool lit = m_triggerHovered || isOpen();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isActive() ? 1.0 : M::kInactiveOpacity);

    const QRectF face = QRectF(0, (height() - m.height) / 2.0, width(), m.height).adjusted(0.5, 0.5, -0.5, -0.5);
    paintGlassControl(painter, glassShape(face, m.radius), lit ? palette.hoverShade() : palette.card(), palette);
    if (hasFocus())
        paintFocusRing(painter, glassShape(face, m.radius), palette);

    const qreal midY = face.center().y();
    const QRectF iconBox(m.inset, midY - m.iconBox / 2.0, m.iconBox, m.iconBox);
    if (!m_compact) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(palette.accent(), M::kIconBoxOpacity));
        painter.drawRoundedRect(iconBox, M::kIconBoxRadius, M::kIconBoxRadius);
    }
    const qreal mark = M::kMarkSize;
    if (m_valueAgent)
        paintAgentMark(painter, QRectF(iconBox.center().x() - mark / 2, midY - mark / 2, mark, mark),
                       quillmere::phoneAgent(*m_valueAgent), palette.isDark());
    else
        icons::paintSymbol(painter, iconBox, m_symbol, M::kSymbolSize, m_symbolColor.value_or(palette.accent()),
                           QFont::Medium);

    const qreal chevronSide = icons::symbolSide(M::kChevronSize);
    const QRectF chevron(width() - m.inset - chevronSide, midY - chevronSide / 2, chevronSide, chevronSide);
    painter.save();
    if (isOpen()) {
        painter.translate(chevron.center());
        painter.rotate(180);
        painter.translate(-chevron.center());
    }
    icons::paintSymbol(painter, chevron, QStringLiteral("chevron.down"), M::kChevronSize, palette.muted(),
                       QFont::DemiBold);
    painter.restore();

    const qreal left = iconBox.right() + M::kTextGap;
    const QRectF textArea(left, face.top(), chevron.left() - M::kTextGap - left, face.height());
    const QFont valueFont = uiFont(M::kValueFontSize, QFont::DemiBold);
    const QString value = QFontMetrics(valueFont).elidedText(m_valueLabel, Qt::ElideRight, int(textArea.width()));
    painter.setPen(palette.text());
    painter.setFont(valueFont);
    if (m_compact) {
        painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, value);
        return;
    }
    const QFont titleFont = uiFont(M::kTitleFontSize, QFont::Medium);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int valueHeight = QFontMetrics(valueFont).height();
    const qreal top = midY - (titleHeight + M::kTitleGap + valueHeight) / 2.0;
    painter.drawText(QRectF(left, top + titleHeight + M::kTitleGap, textArea.width(), valueHeight),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, value);
    painter.setFont(titleFont);
    painter.setPen(palette.muted());
    painter.drawText(QRectF(left, top, textArea.width(), titleHeight),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, int(textArea.width())));
}

void BoardDropdownBase::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isActive()) {
        QWidget::mousePressEvent(event);
        return;
    }
    toggle();
}

void BoardDropdownBase::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && isActive()) {
        toggle();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BoardDropdownBase::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_triggerHovered = true;
    update();
}

void BoardDropdownBase::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_triggerHovered = false;
    update();
}

void BoardDropdownBase::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled() && m_popup)
        m_popup->close();
}

void BoardDropdownBase::toggle()
{
    m_state.toggleFromTrigger();
    if (!m_state.isOpen()) {
        if (m_popup)
            m_popup->close();
        update();
        return;
    }
    auto *popup = new DropdownPopup(this);
    m_popup = popup;
    const QRect trigger(mapToGlobal(QPoint(0, 0)), size());
    const QScreen *screen = this->screen();
    popup->move(popupPosition(trigger, popup->size(), screen ? screen->availableGeometry() : QRect()));
    popup->show();
    popup->setFocus(Qt::PopupFocusReason);
    if (const auto row = m_state.highlighted())
        popup->scrollToRow(*row);
    update();
}

QPoint BoardDropdownBase::popupPosition(const QRect &trigger, const QSize &list, const QRect &screen)
{
    // Below the trigger and flush with its leading edge, as the desktop's own
    // combo boxes open.
    QPoint at(trigger.left(), trigger.bottom() + 1 + kPopupGap);
    if (screen.isEmpty())
        return at;
    at.setX(qBound(screen.left(), at.x(), qMax(screen.left(), screen.right() + 1 - list.width())));
    if (at.y() + list.height() > screen.bottom() + 1)
        at.setY(trigger.top() - kPopupGap - list.height());
    return at;
}

void BoardDropdownBase::popupClosed()
{
    m_state.close();
    update();
}

void BoardDropdownBase::choose(int index)
{
    if (!m_state.choose(index))
        return;
    if (m_popup)
        m_popup->close();
    chooseRow(index);
    update();
    emit chosen();
}

void BoardDropdownBase::updateAccessibility()
{
    setAccessibleName(m_title);
    setAccessibleDescription(m_valueLabel);
}

} // namespace quillmere::theme

#include "moc_BoardDropdown.cpp"
