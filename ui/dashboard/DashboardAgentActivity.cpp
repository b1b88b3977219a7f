#include "ui/dashboard/DashboardAgentActivity.h"

#include "model/WorkspaceModel.h"
#include "service/ops/AgentOperations.h"
#include "ui/dashboard/DashboardTask.h"
#include "ui/dashboard/logic/DashboardFigures.h"
#include "ui/dashboard/logic/DashboardTexts.h"
#include "ui/task/details/AgentRunStatus.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TaskKeyLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QDBusConnection>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include <map>

namespace quillmere::dashboard {

using namespace theme;

// Minute clock.

MinuteClock::MinuteClock(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        arm();
        emit tick();
    });
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(sleepChanged(bool)));
    arm();
}

int MinuteClock::msecsToNextMinute(const QDateTime &now)
{
    const qint64 into = now.toMSecsSinceEpoch() % 60000;
    return int(60000 - (into < 0 ? into + 60000 : into));
}

int MinuteClock::remaining() const
{
    return m_timer->remainingTime();
}

void MinuteClock::arm()
{
    m_timer->start(msecsToNextMinute(QDateTime::currentDateTimeUtc()));
}

void MinuteClock::sleepChanged(bool sleeping)
{
    if (sleeping)
        return;
    // The timer stood still while the system slept: catch up, then aim at
    // the wall clock's next minute again.
    arm();
    emit tick();
}

namespace {

class AccentBar : public QWidget
{
public:
    explicit AccentBar(QWidget *parent) : QWidget(parent) { setFixedSize(3, 26); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(paletteOf(this).actionAccent());
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
    }
};

class SurfaceList : public QWidget
{
public:
    explicit SurfaceList(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        theme::paintSurface(painter, QRectF(rect()), 8, std::nullopt, paletteOf(this));
    }
};

class HairLine : public QWidget
{
public:
    explicit HairLine(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), paletteOf(this).line()); }
};

// The actions popover; it tells the panel when it goes.
class ActionsPopover : public QWidget
{
public:
    ActionsPopover(std::function<void()> closed, QWidget *parent)
        : QWidget(parent, Qt::Popup), m_closed(std::move(closed))
    {
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette palette = paletteOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), palette.panelShade());
    }
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        if (auto closed = std::exchange(m_closed, nullptr))
            closed();
    }

private:
    std::function<void()> m_closed;
};

QString agentName(quillmere::Agent agent)
{
    return QString::fromUtf8(displayTitle(agent));
}

// Escape in the search field closes the search.
class SearchLine : public QLineEdit
{
public:
    SearchLine(std::function<void()> exit, QWidget *parent) : QLineEdit(parent), m_exit(std::move(exit)) {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            m_exit();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            theme::paintSurface(painter, QRectF(rect()), 7, std::nullopt, paletteOf(this));
        }
        QLineEdit::paintEvent(event);
    }

private:
    std::function<void()> m_exit;
};

} // namespace

// Panel.

DashboardAgentActivity::DashboardAgentActivity(quillmere::WorkspaceModel &model, std::string scope, QWidget *parent)
    : QWidget(parent), m_model(model), m_scope(std::move(scope)), m_clock(new MinuteClock(this))
{
    setObjectName(QStringLiteral("dashboardAgentActivity"));
    build();
    // The entries point into the snapshot, and an unchanged snapshot is
    // replaced too (without workspaceChanged): every installed one rebuilds.
    connect(&m_model.store(), &quillmere::WorkspaceStore::workspaceChanged, this, &DashboardAgentActivity::rebuild);
    connect(&m_model.store(), &quillmere::WorkspaceStore::refreshed, this, &DashboardAgentActivity::rebuild);
    connect(m_clock, &MinuteClock::tick, this, &DashboardAgentActivity::rebuild);
    rebuild();
}

void DashboardAgentActivity::setNow(Now now)
{
    m_now = std::move(now);
    rebuild();
}

QDateTime DashboardAgentActivity::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

void DashboardAgentActivity::build()
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *title = new RoleLabel(QStringLiteral("Agent activity"), TextStyle::title1, RoleLabel::Role::text, this);
    title->setFont(paletteOf(this).display(TextStyle::title1, QFont::DemiBold));
    title->setAccessibleDescription(QStringLiteral("heading"));
    header->addWidget(title);
    header->addStretch(1);
    m_search = new SearchLine([this] { setSearching(false); }, this);
    m_search->setObjectName(QStringLiteral("agentActivitySearch"));
    m_search->setPlaceholderText(QStringLiteral("Search agent tasks"));
    m_search->setFrame(false);
    m_search->setTextMargins(7, 7, 7, 7);
    m_search->setMaximumWidth(220);
    m_search->hide();
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_state.query = text;
        rebuild();
    });
    header->addWidget(m_search);
    m_searchButton = new theme::IconButton(QStringLiteral("magnifyingglass"), QStringLiteral("Search agent tasks"), this);
    m_searchButton->setObjectName(QStringLiteral("showAgentActivitySearch"));
    connect(m_searchButton, &QAbstractButton::clicked, this, [this] { setSearching(!m_searching); });
    header->addWidget(m_searchButton);
    col->addLayout(header);

    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(4);
    for (const Phase phase : kAllPhases) {
        auto *tab = new QPushButton(this);
        tab->setObjectName(QStringLiteral("activityTab") + QString::number(int(phase)));
        tab->setCheckable(true);
        tab->setFont(theme::textFont(theme::TextStyle::callout));
        theme::setGlassAction(tab, theme::GlassAction{.prominent = false, .height = 27, .cornerRadius = std::nullopt,
                                                      .usesAccentOutline = false, .destructive = false});
        theme::setGlassPadding(tab, 10);
        theme::setGlassTab(tab);
        connect(tab, &QPushButton::clicked, this, [this, phase] { select(phase); });
        tabs->addWidget(tab);
        m_tabs.push_back(tab);
    }
    tabs->addStretch(1);
    col->addLayout(tabs);

    m_list = new SurfaceList(this);
    m_list->setObjectName(QStringLiteral("activityList"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    col->addWidget(m_list);
    m_empty = new RoleLabel(QString(), theme::TextStyle::callout, RoleLabel::Role::muted, this);
    m_empty->setObjectName(QStringLiteral("activityEmpty"));
    m_empty->setContentsMargins(0, 6, 0, 6);
    col->addWidget(m_empty);
    m_showAllButton = new QPushButton(this);
    m_showAllButton->setObjectName(QStringLiteral("activityShowAll"));
    m_showAllButton->setFlat(true);
    connect(m_showAllButton, &QPushButton::clicked, this, [this] {
        m_showAll = !m_showAll;
        rebuild();
    });
    col->addWidget(m_showAllButton, 0, Qt::AlignLeft);
    m_snoozedButton = new QPushButton(this);
    m_snoozedButton->setObjectName(QStringLiteral("activitySnoozed"));
    m_snoozedButton->setFlat(true);
    connect(m_snoozedButton, &QPushButton::clicked, this, [this] {
        m_showingSnoozed = !m_showingSnoozed;
        rebuild();
    });
    col->addWidget(m_snoozedButton, 0, Qt::AlignLeft);
    m_snoozedList = new SurfaceList(this);
    m_snoozedList->setObjectName(QStringLiteral("activitySnoozedList"));
    m_snoozedLayout = new QVBoxLayout(m_snoozedList);
    m_snoozedLayout->setContentsMargins(0, 0, 0, 0);
    m_snoozedLayout->setSpacing(0);
    col->addWidget(m_snoozedList);
}

void DashboardAgentActivity::select(Phase phase)
{
    m_state.selected = phase;
    m_showAll = false;
    rebuild();
}

void DashboardAgentActivity::setSearching(bool searching)
{
    m_searching = searching;
    if (!searching)
        m_search->clear();
    m_search->setVisible(searching);
    m_searchButton->setSymbol(searching ? QStringLiteral("xmark") : QStringLiteral("magnifyingglass"));
    m_searchButton->setLabel(searching ? QStringLiteral("Clear agent task search")
                                       : QStringLiteral("Search agent tasks"));
    if (searching)
        m_search->setFocus();
    rebuild();
}

namespace {

// In the order shown: a row kept from before is older than the rows around it.
std::vector<ActivityRow *> rowsIn(const QVBoxLayout *layout)
{
    std::vector<ActivityRow *> rows;
    for (int i = 0; i < layout->count(); ++i)
        if (auto *row = qobject_cast<ActivityRow *>(layout->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

} // namespace

std::vector<ActivityRow *> DashboardAgentActivity::rows() const
{
    return rowsIn(m_listLayout);
}

std::vector<ActivityRow *> DashboardAgentActivity::snoozedRows() const
{
    return rowsIn(m_snoozedLayout);
}

void DashboardAgentActivity::rebuild()
{
    const auto &workspace = m_model.store().workspace();
    const Workspace *snapshot = workspace ? &*workspace : nullptr;
    const auto tasks = active(snapshot, m_scope);
    m_entries = activityEntries(snapshot, tasks);
    const QDateTime at = now();
    const Instant instant{std::chrono::milliseconds(at.toMSecsSinceEpoch())};
    m_content = activity(m_entries, m_state, instant, [this](const std::string &id) {
        return QString::fromStdString(m_model.store().projectName(id));
    });
    setVisible(!m_entries.empty());

    for (const Phase phase : kAllPhases) {
        QPushButton *tab = m_tabs[std::size_t(phase)];
        const bool chosen = phase == m_content.phase;
        tab->setText(QString::fromUtf8(title(phase)) + QLatin1Char(' ') + QString::number(m_content.count(phase)));
        tab->setChecked(chosen);
        tab->setFont(theme::textFont(theme::TextStyle::callout, chosen ? QFont::DemiBold : QFont::Normal));
    }

    const std::size_t shown = m_showAll ? m_content.list.size() : std::min<std::size_t>(5, m_content.list.size());
    placeRows(m_listLayout, m_list, {m_content.list.begin(), m_content.list.begin() + std::ptrdiff_t(shown)}, false,
              at);
    m_list->setVisible(!m_content.list.empty());
    m_empty->setVisible(m_content.list.empty());
    m_empty->setText(emptyMessage(m_content.phase, m_content.searching));
    m_showAllButton->setVisible(m_content.list.size() > 5);
    m_showAllButton->setText(m_showAll ? QStringLiteral("Show less")
                                 : QStringLiteral("Show all ") + QString::number(m_content.list.size()));

    const bool snoozedSection = m_content.phase == Phase::needsYou && !m_content.snoozed.empty();
    m_snoozedButton->setVisible(snoozedSection);
    m_snoozedButton->setText(QStringLiteral("Snoozed ") + QString::number(m_content.snoozed.size()));
    theme::setButtonSymbol(m_snoozedButton,
                           m_showingSnoozed ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                           &Palette::muted);
    m_snoozedList->setVisible(snoozedSection && m_showingSnoozed);
    placeRows(m_snoozedLayout, m_snoozedList,
              snoozedSection && m_showingSnoozed ? m_content.snoozed : std::vector<ActivityEntry>{}, true, at);
    // An open popover whose row had to be made anew comes back on it.
    if (m_editing && isVisible())
        for (ActivityRow *row : rows())
            if (row->entry().id() == *m_editing && row->actionsButton() && !row->popover())
                row->openPopover();
}

void DashboardAgentActivity::placeRows(QVBoxLayout *layout, QWidget *list, const std::vector<ActivityEntry> &entries,
                                       bool snoozed, const QDateTime &at)
{
    std::map<std::string, ActivityRow *> old;
    while (QLayoutItem *item = layout->takeAt(0)) {
        // By the copy it keeps: the entry points into the snapshot this
        // rebuild replaces.
        if (auto *row = qobject_cast<ActivityRow *>(item->widget()))
            old.emplace(row->look().task.id, row);
        else if (QWidget *line = item->widget())
            line->deleteLater();
        delete item;
    }
    const std::optional<std::string> editing = m_editing;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && !snoozed)
            layout->addWidget(new HairLine(list));
        const ActivityEntry &entry = entries[i];
        ActivityRow *row = nullptr;
        if (const auto it = old.find(entry.id());
            it != old.end() && it->second->look() == ActivityRow::lookOf(m_model, entry, snoozed, at)) {
            row = it->second;
            row->follow(entry);
            old.erase(it);
        } else {
            row = new ActivityRow(*this, m_model, entry, snoozed, at, list);
        }
        layout->addWidget(row);
        row->show();
    }
    // Old rows go once their own handlers have returned; a popover of theirs
    // closes with them, which is no change of mind about the entry.
    for (auto &[id, row] : old) {
        row->closePopover();
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    m_editing = editing;
}

void DashboardAgentActivity::openActions(ActivityRow *row)
{
    m_editing = row->entry().id();
    for (ActivityRow *other : rows())
        if (other != row)
            other->closePopover();
    row->openPopover();
}

void DashboardAgentActivity::closedActions(const std::string &id)
{
    if (m_editing == id)
        m_editing.reset();
}

void DashboardAgentActivity::sendAttentionChange(const std::function<ops::Call<EmptyResponse>()> &request)
{
    m_editing.reset();
    for (ActivityRow *row : rows())
        row->closePopover();
    quillmere::WorkspaceModel *model = &m_model;
    ops::Call<EmptyResponse> call = request();
    m_model.perform([model, call]() -> QCoro::Task<> {
        auto write = call;
        co_await model->send(std::move(write));
        // A failed write ends above: the notice shows and nothing refreshes.
        co_await model->store().refresh();
    });
}

void DashboardAgentActivity::pin(const ActivityEntry &entry, bool pinned)
{
    const std::string id = entry.id();
    sendAttentionChange([id, pinned] { return ops::pinAttention(id, pinned); });
}

void DashboardAgentActivity::snooze(const ActivityEntry &entry, const QDateTime &until)
{
    m_state.selected = Phase::needsYou;
    const std::string id = entry.id();
    const std::string runId = entry.run->id;
    const std::optional<std::string> approval =
        entry.run->approval ? std::optional(entry.run->approval->id) : std::nullopt;
    const std::string when = snoozeText(until).toStdString();
    sendAttentionChange([id, runId, approval, when] { return ops::snoozeAttention(id, when, runId, approval); });
    rebuild();
}

void DashboardAgentActivity::snoozeForAnHour(const ActivityEntry &entry)
{
    snooze(entry, now().addSecs(3600));
}

void DashboardAgentActivity::snoozeUntilTomorrow(const ActivityEntry &entry)
{
    if (const auto morning = tomorrowMorning(now(), QTimeZone::systemTimeZone()))
        snooze(entry, *morning);
}

void DashboardAgentActivity::wakeNow(const ActivityEntry &entry)
{
    const std::string id = entry.id();
    sendAttentionChange([id] { return ops::wakeAttention(id); });
}

// Row.

ActivityRow::Look ActivityRow::lookOf(const quillmere::WorkspaceModel &model, const ActivityEntry &entry, bool snoozed,
                                      const QDateTime &now)
{
    Look look{.task = *entry.task,
              .run = *entry.run,
              .preference = entry.preference ? std::optional(*entry.preference) : std::nullopt,
              .project = model.store().projectName(entry.task->boardId),
              .snoozed = snoozed,
              .wakes = {}};
    if (const auto wakeAt = wake(entry); snoozed && wakeAt)
        look.wakes = dashboard::wakesText(
            now, QDateTime::fromMSecsSinceEpoch(wakeAt->time_since_epoch().count(), QTimeZone::utc()));
    return look;
}

ActivityRow::ActivityRow(DashboardAgentActivity &panel, quillmere::WorkspaceModel &model, const ActivityEntry &entry,
                         bool snoozed, const QDateTime &now, QWidget *parent)
    : QWidget(parent), m_panel(panel), m_model(model), m_entry(entry), m_look(lookOf(model, entry, snoozed, now))
{
    setObjectName(QStringLiteral("activityRow"));
    const WorkItem &task = *entry.task;
    const Phase phase = phaseOf(*entry.run);
    const auto wakeAt = wake(entry);
    const bool showsWake = snoozed && wakeAt;
    const bool lit = phase == Phase::needsYou && !snoozed;

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    if (lit) {
        m_bar = new AccentBar(this);
        row->addWidget(m_bar);
    }
    auto *open = new RowOpenButton(this);
    open->setObjectName(QStringLiteral("activityOpen"));
    // The hint for the eye and for the screen reader alike.
    open->setToolTip(QStringLiteral("Opens the task conversation"));
    open->setAccessibleDescription(open->toolTip());
    open->setAccessibleName(QStringLiteral("Open ") + rowLabel(task));
    const WorkItem copy = task;
    connect(open, &QAbstractButton::clicked, this, [this, copy] { m_model.select(copy); });
    auto *texts = new QVBoxLayout(open);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    auto *key = new theme::TaskKeyLabel(theme::TextStyle::caption, open);
    key->setTaskKey(task.taskKey);
    key->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(key);
    auto *title = new RoleLabel(theme::shownText(QString::fromStdString(task.title)), TextStyle::headline,
                                RoleLabel::Role::text, open);
    title->setObjectName(QStringLiteral("activityTitle"));
    title->setWordWrap(true);
    title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 2 + 2);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(title, 1);
    if (entry.pinned()) {
        auto *pinMark = new QLabel(open);
        pinMark->setObjectName(QStringLiteral("pinned"));
        pinMark->setAccessibleName(QStringLiteral("Pinned"));
        pinMark->setPixmap(theme::icons::symbolPixmap(QStringLiteral("pin.fill"), 10, paletteOf(this).muted(),
                                                      devicePixelRatioF()));
        line->addWidget(pinMark);
    }
    texts->addLayout(line);
    auto *subtitle = new RoleLabel(QString::fromStdString(m_model.store().projectName(task.boardId))
                                       + QStringLiteral(" · ") + agentName(entry.run->agent),
                                   theme::TextStyle::caption, RoleLabel::Role::muted, open);
    subtitle->setObjectName(QStringLiteral("activitySubtitle"));
    subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(subtitle);
    row->addWidget(open, 1);

    const RoleLabel::Role trailing = lit ? RoleLabel::Role::text : RoleLabel::Role::muted;
    if (showsWake) {
        m_wakes = new RoleLabel(m_look.wakes, theme::TextStyle::caption, trailing, this);
        m_wakes->setObjectName(QStringLiteral("activityWakes"));
        row->addWidget(m_wakes);
        m_wake = new QPushButton(QStringLiteral("Wake now"), this);
        m_wake->setObjectName(QStringLiteral("activityWake"));
        m_wake->setFont(theme::textFont(theme::TextStyle::caption));
        connect(m_wake, &QPushButton::clicked, this, [this] { m_panel.wakeNow(m_entry); });
        row->addWidget(m_wake);
    } else {
        auto *status = new task::AgentRunStatus(m_model, *entry.run, 13, this);
        status->setObjectName(QStringLiteral("activityStatus"));
        row->addWidget(status);
        m_actions = new theme::IconButton(QStringLiteral("ellipsis"),
                                          QStringLiteral("Agent activity actions for ") + rowLabel(task), this);
        m_actions->setObjectName(QStringLiteral("activityActions"));
        connect(m_actions, &QAbstractButton::clicked, this, [this] { m_panel.openActions(this); });
        row->addWidget(m_actions);
    }
}

QString ActivityRow::wakesText() const
{
    return m_wakes ? m_wakes->text() : QString();
}

void ActivityRow::openPopover()
{
    closePopover();
    const std::string id = m_entry.id();
    DashboardAgentActivity *panel = &m_panel;
    auto *popover = new ActionsPopover([panel, id] { panel->closedActions(id); }, this);
    popover->setObjectName(QStringLiteral("activityPopover"));
    auto *col = new QVBoxLayout(popover);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(7);
    const auto addAction = [&](const QString &title, const QString &symbol, std::function<void()> action) {
        auto *button = new QPushButton(title, popover);
        theme::setGlassAction(button, theme::GlassAction{.prominent = false, .height = 30, .cornerRadius = std::nullopt,
                                                         .usesAccentOutline = false, .destructive = false});
        theme::setButtonSymbol(button, symbol);
        connect(button, &QPushButton::clicked, popover, std::move(action));
        col->addWidget(button);
    };
    // The actions read the row's entry when pressed: the popover outlives
    // snapshots that leave the row as it is, and each one moves the entry.
    const bool pinned = m_entry.pinned();
    addAction(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
              pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin"),
              [this, pinned] { m_panel.pin(m_entry, !pinned); });
    if (phaseOf(*m_entry.run) == Phase::needsYou) {
        addAction(QStringLiteral("Snooze for 1 hour"), QStringLiteral("clock"),
                  [this] { m_panel.snoozeForAnHour(m_entry); });
        addAction(QStringLiteral("Snooze until tomorrow"), QStringLiteral("moon"),
                  [this] { m_panel.snoozeUntilTomorrow(m_entry); });
    }
    theme::applyPalette(popover, paletteOf(this));
    popover->adjustSize();
    QPoint at = m_actions ? m_actions->mapToGlobal(QPoint(m_actions->width() - popover->width(), m_actions->height()))
                          : mapToGlobal(QPoint(0, height()));
    popover->move(at);
    m_popover = popover;
    popover->show();
}

void ActivityRow::closePopover()
{
    if (m_popover)
        m_popover->close();
}

QStringList ActivityRow::actionTitles() const
{
    QStringList titles;
    if (m_popover)
        for (QPushButton *button : m_popover->findChildren<QPushButton *>())
            titles << button->text();
    return titles;
}

} // namespace quillmere::dashboard

#include "moc_DashboardAgentActivity.cpp"
