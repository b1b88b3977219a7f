#include "ui/dashboard/DashboardTask.h"

#include "model/WorkspaceModel.h"
#include "pairwell/ordering/TaskCreationOrder.h"
#include "service/ops/Operations.h"
#include "ui/board/logic/BoardLayout.h"
#include "ui/board/logic/CalendarDay.h"
#include "ui/dashboard/logic/DashboardFigures.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/IssueTypeBadge.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TaskKeyLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/DateText.h"
#include "ui/theme/core/ShownText.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::dashboard {

using namespace theme;

namespace {

// A label that follows the palette's muted colour and draws a symbol.
class SymbolLabel : public QLabel
{
public:
    SymbolLabel(QString symbol, qreal size, bool danger, QWidget *parent)
        : QLabel(parent), m_symbol(std::move(symbol)), m_size(size), m_danger(danger)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        redraw();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            redraw();
    }

private:
    void redraw()
    {
        const Palette palette = paletteOf(this);
        setPixmap(theme::icons::symbolPixmap(m_symbol, m_size, m_danger ? palette.danger() : palette.muted(),
                                             devicePixelRatioF()));
    }
    QString m_symbol;
    qreal m_size;
    bool m_danger;
};

} // namespace

RowOpenButton::RowOpenButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize RowOpenButton::sizeHint() const
{
    return layout() ? layout()->sizeHint().expandedTo(QSize(180, 0)) : QSize(180, 40);
}

QSize RowOpenButton::minimumSizeHint() const
{
    return {180, layout() ? layout()->minimumSize().height() : 40};
}

void RowOpenButton::paintEvent(QPaintEvent *)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    theme::paintFocusRing(painter, theme::glassShape(QRectF(rect()).adjusted(1, 1, -1, -1), 6), paletteOf(this));
}

DashboardTask::DashboardTask(quillmere::WorkspaceModel &model, WorkItem item, QString todayKey, QWidget *parent)
    : QWidget(parent), m_model(model), m_item(std::move(item)), m_todayKey(std::move(todayKey))
{
    setObjectName(QStringLiteral("dashboardTask"));
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(88);
    m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setOffset(0, 2);
    setGraphicsEffect(m_shadow);
    setHovered(false);
    m_assigned = assigned();
    build();
    connect(&m_model.store(), &quillmere::WorkspaceStore::workspaceChanged, this, &DashboardTask::updateAssignment);
}

bool DashboardTask::assigned() const
{
    const auto &workspace = m_model.store().workspace();
    return workspace && workspace->agentAssignments.contains(m_item.id);
}

QString DashboardTask::metaText() const
{
    return m_meta ? m_meta->text() : QString();
}

QString DashboardTask::dateText() const
{
    return m_date ? m_date->text() : QString();
}

void DashboardTask::build()
{
    delete layout();
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    m_due = nullptr;
    m_priority = nullptr;
    const QString label = rowLabel(m_item);
    const bool done = m_item.status == WorkStatus::done;

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(14);

    m_open = new RowOpenButton(this);
    m_open->setAccessibleName(QStringLiteral("Open ") + label);
    connect(m_open, &QAbstractButton::clicked, this, [this] { m_model.select(m_item); });
    auto *open = new QHBoxLayout(m_open);
    open->setContentsMargins(0, 0, 0, 0);
    open->setSpacing(12);
    auto *status = new SymbolLabel(board::ColumnRules::symbol(m_item.status), 13, false, m_open);
    status->setContentsMargins(0, 1, 0, 0);
    open->addWidget(status, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(7);
    auto *keyLine = new QHBoxLayout;
    keyLine->setSpacing(8);
    auto *key = new theme::TaskKeyLabel(theme::TextStyle::caption, m_open);
    key->setTaskKey(m_item.taskKey);
    key->setAttribute(Qt::WA_TransparentForMouseEvents);
    keyLine->addWidget(key);
    if (m_item.issueType == pairwell::IssueType::bug) {
        auto *badge = new theme::IssueTypeBadge(pairwell::IssueType::bug, paletteOf(this).actionAccent(), m_open);
        badge->setObjectName(QStringLiteral("bugBadge"));
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        keyLine->addWidget(badge);
    }
    keyLine->addStretch(1);
    if (m_item.taskKey || m_item.issueType == pairwell::IssueType::bug)
        texts->addLayout(keyLine);
    else
        delete keyLine;
    auto *heading = new RoleLabel(theme::shownText(QString::fromStdString(m_item.title)), TextStyle::message,
                                  RoleLabel::Role::text, m_open, QFont::Medium);
    heading->setObjectName(QStringLiteral("taskTitle"));
    heading->setWordWrap(true);
    heading->setMaximumHeight(QFontMetrics(heading->font()).lineSpacing() * 2 + 2);
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(heading);
    m_meta = new RoleLabel(QString(), TextStyle::caption2, RoleLabel::Role::muted, m_open);
    m_meta->setObjectName(QStringLiteral("taskMeta"));
    m_meta->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_meta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_meta);
    const std::optional<std::string> &stamp = done ? m_item.recordedCompletionAt : std::optional(m_item.createdAt);
    if (stamp)
        if (const auto moment = theme::DateText::instant(*stamp)) {
            m_date = new RoleLabel((done ? QStringLiteral("Completed ") : QStringLiteral("Created "))
                                       + theme::DateText::shortDate(moment->toLocalTime().date()),
                                   TextStyle::caption2, RoleLabel::Role::muted, m_open);
            m_date->setObjectName(QStringLiteral("taskDate"));
            m_date->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(m_date);
        }
    open->addLayout(texts, 1);
    row->addWidget(m_open, 1);

    if (!done && m_item.dueDate) {
        const DueLabel due = dashboard::dueLabel(QString::fromStdString(*m_item.dueDate), m_todayKey);
        m_due = new RoleLabel(due.text, TextStyle::caption2,
                              due.danger ? RoleLabel::Role::danger : RoleLabel::Role::muted, this);
        m_due->setObjectName(QStringLiteral("dueLabel"));
        auto *calendar = new SymbolLabel(QStringLiteral("calendar"), 10, due.danger, this);
        auto *dueRow = new QHBoxLayout;
        dueRow->setSpacing(4);
        dueRow->addWidget(calendar);
        dueRow->addWidget(m_due);
        row->addLayout(dueRow);
    }
    if (!done) {
        std::vector<Priority> choices(quillmere::kAllPriorities.begin(), quillmere::kAllPriorities.end());
        m_priority = new theme::BoardDropdown<Priority>(
            QStringLiteral("Priority for ") + label, QStringLiteral("chart.bar.fill"), std::move(choices),
            m_item.priority, [](const Priority &p) { return QString::fromUtf8(quillmere::label(p)); }, this);
        m_priority->setCompact(true);
        // Wide enough for "No priority", the longest choice, in any font.
        m_priority->setFixedWidth(qMax(142, m_priority->widestWidth()));
        if (const auto rgb = quillmere::color(m_item.priority, paletteOf(this).isDark()))
            m_priority->setSymbolColor(QColor(rgb->red, rgb->green, rgb->blue));
        connect(m_priority, &theme::BoardDropdownBase::chosen, this, [this] {
            const Priority chosen = m_priority->selection();
            // The row keeps showing its snapshot's priority until the next one.
            m_priority->setSelection(m_item.priority);
            choosePriority(chosen);
        });
        row->addWidget(m_priority);
    }

    const RowAction action = rowAction(m_item, m_assigned);
    m_action = new QPushButton(title(action), this);
    m_action->setObjectName(QStringLiteral("rowAction"));
    m_action->setFlat(true);
    m_action->setFont(theme::textFont(theme::TextStyle::caption));
    m_action->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_action->setAccessibleName(title(action) + QLatin1Char(' ') + label);
    const QString symbol = action == RowAction::reopen   ? QStringLiteral("arrow.uturn.backward")
                           : action == RowAction::review ? QStringLiteral("arrow.up.right")
                                                         : QStringLiteral("checkmark");
    theme::setButtonSymbol(m_action, symbol, &Palette::muted, true, 11);
    connect(m_action, &QPushButton::clicked, this, [this, action] {
        switch (action) {
        case RowAction::reopen:
            m_model.move(m_item, WorkStatus::todo);
            break;
        case RowAction::review:
            m_model.select(m_item);
            break;
        case RowAction::complete:
            m_model.move(m_item, WorkStatus::done);
            break;
        }
    });
    row->addWidget(m_action);

    m_trash = new theme::IconButton(QStringLiteral("trash"), QStringLiteral("Move ") + label + QStringLiteral(" to Trash"),
                                    this);
    m_trash->setObjectName(QStringLiteral("rowTrash"));
    connect(m_trash, &QAbstractButton::clicked, this, [this] { m_model.trash(m_item); });
    row->addWidget(m_trash);

    QStringList meta{QString::fromStdString(m_model.store().projectName(m_item.boardId)),
                     QString::fromUtf8(quillmere::displayTitle(m_item.status))};
    if (m_assigned)
        meta << QStringLiteral("Agent task");
    m_meta->setText(meta.join(QStringLiteral("  ·  ")));
}

void DashboardTask::updateAssignment()
{
    const bool now = assigned();
    if (now == m_assigned)
        return;
    m_assigned = now;
    build();
}

void DashboardTask::choosePriority(Priority priority)
{
    const std::string id = m_item.id;
    const std::int64_t revision = m_item.revision;
    quillmere::WorkspaceModel *model = &m_model;
    ops::TaskChanges changes;
    changes.priority = priority;
    m_model.perform([model, request = ops::updateTaskQuietly(id, revision, changes)]() -> QCoro::Task<> {
        // A copy named in the frame: see "g++ 12 and coroutines" in docs/architecture.md.
        auto update = request;
        co_await model->send(std::move(update));
    });
}

void DashboardTask::setHovered(bool hovered)
{
    m_hovered = hovered;
    m_shadow->setColor(QColor(0, 0, 0, hovered ? 26 : 10));
    m_shadow->setBlurRadius(hovered ? 10 : 4);
}

void DashboardTask::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QWidget::enterEvent(event);
}

void DashboardTask::leaveEvent(QEvent *event)
{
    setHovered(false);
    QWidget::leaveEvent(event);
}

void DashboardTask::paintEvent(QPaintEvent *)
{
    const Palette palette = paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    theme::paintSurface(painter, QRectF(rect()), 10, palette.card(), palette);
}

} // namespace quillmere::dashboard

#include "moc_DashboardTask.cpp"
