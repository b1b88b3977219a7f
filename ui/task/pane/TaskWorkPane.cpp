#include "ui/task/pane/TaskWorkPane.h"

#include "model/WorkspaceModel.h"
#include "ui/task/pane/TaskChangesView.h"
#include "ui/task/pane/TaskLogsView.h"
#include "ui/task/pane/TaskPaneEmptyState.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::task {

using namespace theme;

namespace {

constexpr int kHeaderHeight = 52;
constexpr qreal kTabPadding = 10;
constexpr int kTabTightPadding = 3;
constexpr int kPreviewMinimum = 180;
constexpr int kDockedLogsMinimum = 120;
constexpr int kDockedLogsInitial = 220;

// The Preview tab with the logs under it; the user drags the divider. The
// logs start 220 high, the preview takes the rest.
class DockedSplit : public QSplitter
{
public:
    explicit DockedSplit(QWidget *parent) : QSplitter(Qt::Vertical, parent)
    {
        setObjectName(QStringLiteral("taskWorkPaneDockedSplit"));
        setChildrenCollapsible(false);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QSplitter::resizeEvent(event);
        if (m_placed || height() <= 0 || count() != 2)
            return;
        m_placed = true;
        const int room = height() - handleWidth();
        const int logs =
            std::clamp(kDockedLogsInitial, kDockedLogsMinimum, std::max(kDockedLogsMinimum, room - kPreviewMinimum));
        setSizes({room - logs, logs});
    }

private:
    bool m_placed = false;
};

class PaneBackground : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), paletteOf(this).panelShade()); }
};

QWidget *placeholder(const QString &symbol, const QString &title, const QString &message)
{
    return new TaskPaneEmptyState(symbol, title, message);
}

} // namespace

TaskWorkPane::TaskWorkPane(WorkspaceModel &model, TaskWorkPaneContent content, QWidget *parent)
    : QWidget(parent), m_model(model), m_make(std::move(content))
{
    setObjectName(QStringLiteral("taskWorkPane"));
    // Until its own view lands, the Ask tab says what comes there.
    if (!m_make.ask)
        m_make.ask = [] {
            return placeholder(QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("Ask my agent"),
                               QStringLiteral("The agent chat shows here."));
        };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new PaneBackground(this);
    header->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(3);
    for (const auto &[tab, text] : kTaskWorkTabs) {
        auto *button = new QPushButton(titleOf(tab), header);
        button->setObjectName(QStringLiteral("taskWorkTab-") + QString::fromUtf8(text.data(), qsizetype(text.size())));
        button->setCheckable(true);
        button->setToolTip(tabHelpText(tab));
        button->setAccessibleName(titleOf(tab));
        button->setFont(textFont(TextStyle::callout, QFont::DemiBold));
        setGlassAction(button, GlassAction{.prominent = false,
                                           .height = 28,
                                           .cornerRadius = std::nullopt,
                                           .usesAccentOutline = false,
                                           .destructive = false});
        setGlassPadding(button, kTabPadding);
        // The pane's width is fixed: where five tabs do not fit at their
        // natural size, they give up padding rather than letters.
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 2 * kTabTightPadding);
        connect(button, &QPushButton::clicked, this, [this, tab = tab] {
            emit tabChosen(tab);
            updateHeader(); // a press on the bound tab changes nothing, its check included
        });
        tabs->addWidget(button);
        m_tabButtons[tab] = button;
    }
    row->addLayout(tabs);
    row->addStretch(1);
    row->addSpacing(4);
    m_layout = new QPushButton(header);
    m_layout->setObjectName(QStringLiteral("taskWorkPaneLayout"));
    m_layout->setCheckable(true);
    m_layout->setAccessibleName(QStringLiteral("Layout"));
    m_layout->setFixedSize(30, 28);
    setGlassAction(m_layout, GlassAction{.prominent = false,
                                         .height = 28,
                                         .cornerRadius = std::nullopt,
                                         .usesAccentOutline = false,
                                         .destructive = false});
    connect(m_layout, &QPushButton::clicked, this, [this] {
        emit docksLogsChosen(!m_docksLogs);
        updateHeader();
    });
    row->addWidget(m_layout);
    m_hide = new IconButton(QStringLiteral("sidebar.right"), QStringLiteral("Hide work pane"), header);
    m_hide->setObjectName(QStringLiteral("closeTaskWorkPane"));
    connect(m_hide, &QAbstractButton::clicked, this, &TaskWorkPane::closeRequested);
    row->addWidget(m_hide);
    column->addWidget(header);
    column->addWidget(new Divider(Qt::Horizontal, this));
    auto *body = new PaneBackground(this);
    m_contentSlot = new QVBoxLayout(body);
    m_contentSlot->setContentsMargins(0, 0, 0, 0);
    m_contentSlot->setSpacing(0);
    column->addWidget(body, 1);

    connect(&m_model.store(), &WorkspaceStore::workspaceChanged, this, &TaskWorkPane::followSnapshot);
    updateHeader();
}

TaskWorkPane::~TaskWorkPane() = default;

QAbstractButton *TaskWorkPane::tabButton(TaskWorkTab tab) const
{
    return m_tabButtons.at(tab);
}

TaskLogsView *TaskWorkPane::dockedLogs() const
{
    return m_dockedLogs;
}

QAbstractButton *TaskWorkPane::layoutButton() const
{
    return m_layout;
}

QAbstractButton *TaskWorkPane::hideButton() const
{
    return m_hide;
}

void TaskWorkPane::present(const std::optional<WorkItem> &task, TaskWorkTab tab, bool docksLogs)
{
    m_task = task;
    m_tab = tab;
    m_docksLogs = docksLogs;
    const AgentRun *run = m_task ? paneRun(m_model.store().workspace() ? &*m_model.store().workspace() : nullptr, m_task->id) : nullptr;
    m_run = run ? std::optional<AgentRun>(*run) : std::nullopt;
    updateHeader();
    rebuildContent();
}

void TaskWorkPane::followSnapshot()
{
    updateHeader();
    if (!m_task)
        return;
    const AgentRun *run = paneRun(m_model.store().workspace() ? &*m_model.store().workspace() : nullptr, m_task->id);
    const std::optional<AgentRun> now = run ? std::optional<AgentRun>(*run) : std::nullopt;
    const auto address = [](const std::optional<AgentRun> &r) { return r ? r->previewUrl : std::nullopt; };
    const bool newAddress = address(now) != address(m_run);
    m_run = now;
    // The views keep their state: they hear of the run and decide themselves.
    if (auto *changes = qobject_cast<TaskChangesView *>(m_content.data()))
        changes->setRun(m_run ? std::optional<std::string>(m_run->id) : std::nullopt);
    if (auto *logs = qobject_cast<TaskLogsView *>(m_content.data()))
        logs->setRun(m_run);
    if (m_dockedLogs)
        m_dockedLogs->setRun(m_run);
    if (m_preview && newAddress && m_make.reportPreview)
        m_make.reportPreview(m_preview, address(m_run));
}

void TaskWorkPane::updateHeader()
{
    const auto offered = offeredTabs(m_model.store().workspace() ? &*m_model.store().workspace() : nullptr);
    for (const auto &[tab, button] : m_tabButtons) {
        const bool bound = tab == m_tab;
        button->setVisible(std::find(offered.begin(), offered.end(), tab) != offered.end());
        button->setChecked(bound);
        button->setFont(textFont(TextStyle::callout, bound ? QFont::DemiBold : QFont::Normal));
    }
    m_layout->setVisible(m_tab == TaskWorkTab::preview);
    m_layout->setChecked(m_docksLogs);
    setButtonSymbol(m_layout, m_docksLogs ? QStringLiteral("rectangle.split.1x2") : QStringLiteral("rectangle"));
    const QString value = m_docksLogs ? QStringLiteral("Logs docked under Preview") : QStringLiteral("Preview only");
    m_layout->setToolTip(QStringLiteral("Layout: ") + value);
    m_layout->setAccessibleDescription(value);
}

void TaskWorkPane::rebuildContent()
{
    if (!m_task) {
        discardContent();
        return;
    }
    const PaneContent wanted = paneContent(m_tab, m_docksLogs, m_task->id);
    if (m_shown == wanted && m_content)
        return;
    discardContent();
    m_shown = wanted;
    const std::optional<std::string> runId = m_run ? std::optional<std::string>(m_run->id) : std::nullopt;
    const std::optional<std::string> reported = m_run ? m_run->previewUrl : std::nullopt;
    using Kind = PaneContent::Kind;
    switch (wanted.kind) {
    case Kind::details:
        m_content = m_make.details(*m_task);
        break;
    case Kind::changes:
        m_content = new TaskChangesView(m_model, *m_task, runId);
        break;
    case Kind::logs:
        m_content = new TaskLogsView(m_model, *m_task, m_run);
        break;
    case Kind::preview:
        m_content = m_preview = m_make.preview(*m_task, reported);
        break;
    case Kind::previewWithLogs: {
        auto *split = new DockedSplit(nullptr);
        m_preview = m_make.preview(*m_task, reported);
        m_preview->setMinimumHeight(kPreviewMinimum);
        m_dockedLogs = new TaskLogsView(m_model, *m_task, m_run);
        m_dockedLogs->setObjectName(QStringLiteral("taskDockedLogs"));
        m_dockedLogs->setMinimumHeight(kDockedLogsMinimum);
        split->addWidget(m_preview);
        split->addWidget(m_dockedLogs);
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 0);
        m_content = split;
        break;
    }
    case Kind::ask:
        m_content = m_make.ask();
        break;
    }
    m_content->setParent(m_contentSlot->parentWidget());
    m_contentSlot->addWidget(m_content);
    m_content->show();
}

void TaskWorkPane::discardContent()
{
    m_shown.reset();
    if (!m_content)
        return;
    // Hidden and unparented now, deleted once the event that led here is
    // over: that event may come from inside the content (a press in the
    // inspector that opens another task).
    QWidget *old = m_content;
    m_content = nullptr;
    m_preview = nullptr;
    m_dockedLogs = nullptr;
    m_contentSlot->removeWidget(old);
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
}

} // namespace quillmere::task

#include "moc_TaskWorkPane.cpp"
