#include "ui/board/ColumnView.h"

#include "model/WorkspaceModel.h"
#include "ui/board/BoardMetrics.h"
#include "ui/board/ColumnWell.h"
#include "ui/board/logic/BoardLayout.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::board {

using namespace theme;

namespace {

const QFont &titleFont()
{
    static const QFont font = textFont(ColumnMetrics::kTitleStyle);
    return font;
}

const QFont &countFont()
{
    static const QFont font = textFont(ColumnMetrics::kCountStyle);
    return font;
}

} // namespace

// The heading row: painted symbol, title and count, with the Done order menu
// and the add button as real controls.
class ColumnHeading : public QWidget
{
public:
    ColumnHeading(WorkStatus status, QWidget *parent) : QWidget(parent), m_status(status)
    {
        setFixedHeight(ColumnMetrics::kHeadingHeight);
    }

    void set(QString title, qint64 count, bool target)
    {
        if (title == m_title && count == m_count && target == m_target)
            return;
        m_title = std::move(title);
        m_count = count;
        m_target = target;
        update();
    }
    const QString &title() const { return m_title; }

    // The left of the controls, and the width the symbol, title and count take.
    qreal contentWidth(const QString &title, const QString &count) const
    {
        return ColumnMetrics::kHeadingInset + icons::symbolSide(ColumnMetrics::kSymbolSize)
               + ColumnMetrics::kHeadingSpacing + QFontMetricsF(titleFont()).horizontalAdvance(title)
               + ColumnMetrics::kHeadingSpacing + QFontMetricsF(countFont()).horizontalAdvance(count)
               + ColumnMetrics::kHeadingSpacing;
    }
    qreal controlsWidth() const
    {
        qreal width = ColumnMetrics::kHeadingInset;
        int shown = 0;
        for (const QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!child->isHidden())
                width += child->sizeHint().width() + (shown++ ? ColumnMetrics::kHeadingSpacing : 0);
        }
        return width;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette palette = paletteOf(this);
        if (m_target) {
            QPainterPath clip;
            clip.addRoundedRect(QRectF(parentWidget()->rect()), ColumnMetrics::kRadius, ColumnMetrics::kRadius);
            painter.setClipPath(clip);
            painter.fillRect(rect(), palette.selectionShade());
            painter.setClipping(false);
        }
        const qreal centre = height() / 2.0;
        qreal x = ColumnMetrics::kHeadingInset;
        const qreal side = icons::symbolSide(ColumnMetrics::kSymbolSize);
        icons::paintSymbol(painter, QRectF(x, centre - side / 2, side, side), ColumnRules::symbol(m_status),
                           ColumnMetrics::kSymbolSize,
                           ColumnRules::symbolIsAccent(m_status) ? palette.accent() : palette.muted());
        x += side + ColumnMetrics::kHeadingSpacing;
        const QString count = QLocale().toString(m_count);
        const qreal countWidth = QFontMetricsF(countFont()).horizontalAdvance(count);
        const qreal titleRoom = std::max<qreal>(0, controlsLeft() - ColumnMetrics::kHeadingSpacing - countWidth
                                                       - ColumnMetrics::kHeadingSpacing - x);
        const QString title = QFontMetricsF(titleFont()).elidedText(m_title, Qt::ElideRight, titleRoom);
        painter.setFont(titleFont());
        painter.setPen(palette.text());
        const qreal titleWidth = QFontMetricsF(titleFont()).horizontalAdvance(title);
        painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        x += titleWidth + ColumnMetrics::kHeadingSpacing;
        painter.setFont(countFont());
        painter.setPen(palette.muted());
        painter.drawText(QRectF(x, 0, countWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, count);
    }

private:
    qreal controlsLeft() const
    {
        qreal left = width() - ColumnMetrics::kHeadingInset;
        for (const QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                left = std::min<qreal>(left, child->x());
        }
        return left;
    }

    WorkStatus m_status;
    QString m_title;
    qint64 m_count = 0;
    bool m_target = false;
};

namespace {

// The 2-point accent outline of the drop target, over everything in the column.
class DropBorder : public QWidget
{
public:
    explicit DropBorder(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal half = ColumnMetrics::kDropBorderWidth / 2;
        painter.setPen(QPen(paletteOf(this).accent(), ColumnMetrics::kDropBorderWidth));
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), ColumnMetrics::kRadius - half,
                                ColumnMetrics::kRadius - half);
    }
};

QString title(WorkStatus status)
{
    return QString::fromUtf8(json::textOf(status).data());
}

} // namespace

ColumnView::ColumnView(WorkStatus status, WorkspaceModel &model, BoardDrag &drag, QWidget *board, QWidget *parent)
    : QWidget(parent), m_status(status), m_model(model), m_drag(drag), m_board(board)
{
    setObjectName(QStringLiteral("column.") + title(status));
    setAccessibleName(title(status));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_heading = new ColumnHeading(status, this);
    auto *controls = new QHBoxLayout(m_heading);
    controls->setContentsMargins(ColumnMetrics::kHeadingInset, 0, ColumnMetrics::kHeadingInset, 0);
    controls->setSpacing(ColumnMetrics::kHeadingSpacing);
    controls->addStretch(1);
    if (status == WorkStatus::done) {
        m_sort = new QToolButton(m_heading);
        m_sort->setObjectName(QStringLiteral("doneColumnSort"));
        m_sort->setAccessibleName(QStringLiteral("Sort completed tasks"));
        m_sort->setAutoRaise(true);
        m_sort->setPopupMode(QToolButton::InstantPopup);
        m_sort->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        auto *menu = new QMenu(QStringLiteral("Sort completed tasks"), m_sort);
        auto *group = new QActionGroup(menu);
        for (pairwell::DoneOrder order : pairwell::kAllDoneOrders) {
            QAction *action = menu->addAction(QString::fromUtf8(pairwell::title(order).data()));
            action->setCheckable(true);
            action->setData(static_cast<int>(order));
            group->addAction(action);
            connect(action, &QAction::triggered, this, [this, order] { m_model.setDoneOrder(order); });
        }
        m_sort->setMenu(menu);
        controls->addWidget(m_sort);
    }
    m_addButton = new IconButton(QStringLiteral("plus"), ColumnRules::addTaskLabel(status), m_heading);
    connect(m_addButton, &IconButton::clicked, this, [this] { m_model.newTask(m_status); });
    controls->addWidget(m_addButton);
    layout->addWidget(m_heading);

    m_well = new ColumnWell(status, model, drag, board, this);
    layout->addWidget(m_well, 1);
    m_border = new DropBorder(this);
    connect(m_well, &ColumnWell::framesChanged, this, &ColumnView::framesChanged);

    for (auto signal :
         {&BoardDrag::targetChanged, &BoardDrag::anchorChanged, &BoardDrag::beforeChanged, &BoardDrag::liftedChanged})
        connect(&drag, signal, this, &ColumnView::dragChanged);
    // A pointer move that keeps target, anchor and side repaints no column:
    // it only decides whether this well scrolls by itself.
    connect(&drag, &BoardDrag::pointChanged, m_well, &ColumnWell::pointMoved);
    reload();
}

void ColumnView::reload(const std::unordered_set<std::string_view> *changed)
{
    m_well->setTasks(m_model.column(m_status, true, std::nullopt), changed);
    updateHeading();
}

void ColumnView::resetPage()
{
    m_well->resetPage();
}

void ColumnView::doneOrderChanged()
{
    if (m_status != WorkStatus::done)
        return;
    m_well->resetPage();
    const auto &tasks = m_well->tasks();
    m_well->setScrollId(tasks.empty() ? std::nullopt : std::optional<std::string>(tasks.front().id));
    updateHeading();
}

void ColumnView::updateHeading()
{
    const bool target = m_drag.target() == m_status;
    m_heading->set(ColumnRules::headingTitle(m_status, target), static_cast<qint64>(m_well->tasks().size()), target);
    m_border->setVisible(target);
    const Workspace *workspace = m_model.store().workspace() ? &*m_model.store().workspace() : nullptr;
    m_addButton->setVisible(ColumnRules::addingOffered(m_status, workspace));
    QPalette tint = m_addButton->palette();
    tint.setColor(QPalette::ButtonText, paletteOf(this).muted());
    m_addButton->setPalette(tint);
    if (m_sort) {
        const pairwell::DoneOrder order = m_model.doneOrder();
        const QString current = QString::fromUtf8(pairwell::title(order).data());
        m_sort->setToolTip(current);
        m_sort->setAccessibleDescription(current);
        m_sort->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("arrow.up.arrow.down"), ColumnMetrics::kSymbolSize,
                                                  paletteOf(this).muted(), devicePixelRatioF())));
        for (QAction *action : m_sort->menu()->actions())
            action->setChecked(action->data().toInt() == static_cast<int>(order));
    }
}

void ColumnView::dragChanged()
{
    const bool target = m_drag.target() == m_status;
    if (target != m_wasTarget) {
        m_wasTarget = target;
        updateHeading();
    }
    m_well->dragChanged();
}

QString ColumnView::headingText() const
{
    return m_heading->title();
}

qreal ColumnView::headingWidth() const
{
    // Room for a two-digit count; a longer one, or the "Drop in …" of a
    // drag, may elide the title.
    const QString title = ColumnRules::headingTitle(m_status, false);
    return m_heading->contentWidth(title, QLocale().toString(99)) + m_heading->controlsWidth();
}

void ColumnView::collectFrames(DragFrames &frames) const
{
    frames.insert_or_assign(DragArea::column(m_status), QRectF(mapTo(m_board, QPoint(0, 0)), QSizeF(size())));
    m_well->collectFrames(frames);
}

void ColumnView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteOf(this).wellShade());
    painter.drawRoundedRect(QRectF(rect()), ColumnMetrics::kRadius, ColumnMetrics::kRadius);
}

void ColumnView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_border->setGeometry(rect());
    m_border->raise();
    emit framesChanged();
}

void ColumnView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    emit framesChanged();
}

} // namespace quillmere::board

#include "moc_ColumnView.cpp"
