#pragma once

#include "service/ops/OperationRequest.h"
#include "service/records/Responses.h"
#include "ui/dashboard/logic/AgentActivity.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::theme {
class IconButton;
} // namespace quillmere::theme

namespace quillmere::dashboard {

// Ticks at every minute boundary of the wall clock: a single-shot timer to
// the next boundary, armed again after each tick and after the system
// resumes from suspend (when the monotonic timers have stood still).
class MinuteClock : public QObject
{
    Q_OBJECT

public:
    explicit MinuteClock(QObject *parent = nullptr);

    static int msecsToNextMinute(const QDateTime &now);
    int remaining() const;

public slots:
    // logind's PrepareForSleep: false once the system is awake again.
    void sleepChanged(bool sleeping);

signals:
    void tick();

private:
    void arm();
    QTimer *m_timer;
};

class ActivityRow;

// The agent runs of the page's tasks, by what they need from the user:
// tabs, search, pins and snoozes. It draws nothing while no task has a run.
class DashboardAgentActivity : public QWidget
{
    Q_OBJECT

public:
    using Now = std::function<QDateTime()>;

    // The entries are those of the page's active tasks in `scope`; the page
    // makes a new panel when its scope changes.
    DashboardAgentActivity(quillmere::WorkspaceModel &model, std::string scope, QWidget *parent = nullptr);

    // The clock the panel reads (tests); the system clock by default.
    void setNow(Now now);

    // State and parts, for tests.
    const ActivityContent &content() const { return m_content; }
    std::optional<Phase> selected() const { return m_state.selected; }
    void select(Phase phase);
    bool searching() const { return m_searching; }
    void setSearching(bool searching);
    QLineEdit *searchField() const { return m_search; }
    theme::IconButton *searchButton() const { return m_searchButton; }
    const std::vector<QPushButton *> &tabs() const { return m_tabs; }
    QPushButton *showAllButton() const { return m_showAllButton; }
    QPushButton *snoozedButton() const { return m_snoozedButton; }
    QLabel *emptyLabel() const { return m_empty; }
    std::vector<ActivityRow *> rows() const;
    std::vector<ActivityRow *> snoozedRows() const;
    const std::optional<std::string> &editing() const { return m_editing; }
    MinuteClock *clock() const { return m_clock; }

    // The row actions.
    void openActions(ActivityRow *row);
    void closedActions(const std::string &id);
    void pin(const ActivityEntry &entry, bool pinned);
    void snooze(const ActivityEntry &entry, const QDateTime &until);
    void snoozeForAnHour(const ActivityEntry &entry);
    void snoozeUntilTomorrow(const ActivityEntry &entry);
    void wakeNow(const ActivityEntry &entry);

private:
    void build();
    void rebuild();
    // The rows of `entries` in `layout`: a row whose entry shows the same
    // as before stays (and keeps its open popover and the focus in it), the
    // others are made anew.
    void placeRows(QVBoxLayout *layout, QWidget *list, const std::vector<ActivityEntry> &entries, bool snoozed,
                   const QDateTime &at);
    // Closes the open popover and sends a pin, snooze or wake; the list
    // follows once the workspace is read again.
    void sendAttentionChange(const std::function<ops::Call<EmptyResponse>()> &request);
    QDateTime now() const;

    quillmere::WorkspaceModel &m_model;
    std::string m_scope;
    Now m_now;
    ActivityState m_state;
    ActivityContent m_content;
    std::vector<ActivityEntry> m_entries;
    bool m_searching = false;
    bool m_showAll = false;
    bool m_showingSnoozed = false;
    std::optional<std::string> m_editing;

    QLineEdit *m_search = nullptr;
    theme::IconButton *m_searchButton = nullptr;
    std::vector<QPushButton *> m_tabs;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QLabel *m_empty = nullptr;
    QPushButton *m_showAllButton = nullptr;
    QPushButton *m_snoozedButton = nullptr;
    QWidget *m_snoozedList = nullptr;
    QVBoxLayout *m_snoozedLayout = nullptr;
    MinuteClock *m_clock = nullptr;
};

// One entry of the panel: opens its task, shows the run's status and
// offers its actions, or for a snoozed entry when it wakes.
class ActivityRow : public QWidget
{
    Q_OBJECT

public:
    // What a row shows, by value: two equal looks draw the same row.
    struct Look
    {
        quillmere::WorkItem task;
        quillmere::AgentRun run;
        std::optional<quillmere::AgentAttentionPreference> preference;
        std::string project;
        bool snoozed = false;
        QString wakes;
        friend bool operator==(const Look &, const Look &) = default;
    };
    static Look lookOf(const quillmere::WorkspaceModel &model, const ActivityEntry &entry, bool snoozed,
                       const QDateTime &now);

    ActivityRow(DashboardAgentActivity &panel, quillmere::WorkspaceModel &model, const ActivityEntry &entry,
                bool snoozed, const QDateTime &now, QWidget *parent = nullptr);

    const ActivityEntry &entry() const { return m_entry; }
    const Look &look() const { return m_look; }
    // The same entry in a newer snapshot, showing what the row shows.
    void follow(const ActivityEntry &entry) { m_entry = entry; }
    bool hasAccentBar() const { return m_bar != nullptr; }
    QString wakesText() const;
    QPushButton *wakeButton() const { return m_wake; }
    theme::IconButton *actionsButton() const { return m_actions; }
    // The open actions popover, when it shows.
    QWidget *popover() const { return m_popover; }
    QStringList actionTitles() const;
    void openPopover();
    void closePopover();

private:
    DashboardAgentActivity &m_panel;
    quillmere::WorkspaceModel &m_model;
    ActivityEntry m_entry;
    Look m_look;
    QWidget *m_bar = nullptr;
    QLabel *m_wakes = nullptr;
    QPushButton *m_wake = nullptr;
    theme::IconButton *m_actions = nullptr;
    QPointer<QWidget> m_popover;
};

} // namespace quillmere::dashboard
