#pragma once

#include "service/records/WorkItem.h"
#include "ui/dashboard/logic/QuickCapture.h"
#include "ui/theme/BoardDropdown.h"

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::dashboard {

// The quick capture: an idea typed on one line becomes a task in "To do",
// drafted by the default task agent when it is connected, else built from
// the idea. A failed creation keeps what it sent and its key, so the next
// press sends the same again; any edit starts afresh.
class DashboardCapture : public QWidget
{
    Q_OBJECT

public:
    using ProjectChoice = std::optional<std::string>;
    using PriorityChoice = std::optional<quillmere::Priority>;

    DashboardCapture(quillmere::WorkspaceModel &model, std::string scope, QWidget *parent = nullptr);

    void setScope(const std::string &scope);
    const std::string &scope() const { return m_scope; }
    // The board a new task goes to; none without boards.
    std::optional<std::string> project() const;

    void add();
    void resetRetry();

    // State, for tests.
    QLineEdit *field() const { return m_field; }
    theme::BoardDropdown<ProjectChoice> *projectPicker() const { return m_projectPicker; }
    theme::BoardDropdown<PriorityChoice> *priorityPicker() const { return m_priorityPicker; }
    QPushButton *addButton() const { return m_add; }
    // In the add button while an add runs.
    QProgressBar *busyIndicator() const { return m_busy; }
    QLabel *message() const { return m_message; }
    bool saving() const { return m_saving; }
    bool failed() const { return m_failed; }
    const std::optional<QString> &feedback() const { return m_feedback; }
    const std::string &requestKey() const { return m_requestKey; }
    const std::optional<PendingCapture> &retryDraft() const { return m_retry; }

private:
    void finish(const PendingCapture &sent, const std::string &key, const std::exception_ptr &failure);
    void followSnapshot();
    void followTarget();
    void updateControls();

    quillmere::WorkspaceModel &m_model;
    std::string m_scope;
    bool m_saving = false;
    std::optional<QString> m_feedback;
    bool m_failed = false;
    std::string m_requestKey;
    std::optional<PendingCapture> m_retry;
    std::optional<std::string> m_lastTarget;
    std::vector<std::string> m_boardIds;

    QLineEdit *m_field = nullptr;
    theme::BoardDropdown<ProjectChoice> *m_projectPicker = nullptr;
    theme::BoardDropdown<PriorityChoice> *m_priorityPicker = nullptr;
    QPushButton *m_add = nullptr;
    QProgressBar *m_busy = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_row = nullptr;
};

} // namespace quillmere::dashboard
