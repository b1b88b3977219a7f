#pragma once

#include "service/records/AgentRun.h"
#include "service/records/WorkItem.h"
#include "ui/task/pane/logic/TaskLogsLoader.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace quillmere::theme {
class ElidedLabel;
class ThemedScrollView;
} // namespace quillmere::theme

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// The Logs tab, and the logs docked under the preview: the run's log file
// and its command output, entry by entry, read-only. It follows the end of
// the output as entries arrive.
class TaskLogsView : public QWidget
{
    Q_OBJECT

public:
    TaskLogsView(WorkspaceModel &model, const WorkItem &task, std::optional<AgentRun> run,
                 std::unique_ptr<PollTimer> timer = {}, QWidget *parent = nullptr);
    ~TaskLogsView() override;

    void setRun(const std::optional<AgentRun> &run);
    TaskLogsLoader &loader() const { return *m_loader; }

    // The parts while they show (tests).
    theme::ThemedScrollView *scrollView() const { return m_scroll; }
    QPlainTextEdit *logText() const { return m_logText; }
    std::vector<QPlainTextEdit *> outputTexts() const;

private:
    void render();
    void buildBlocks();
    void renderLog();
    void renderOutput();
    void scrollToEnd();

    TaskLogsLoader *m_loader;
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
    int m_shownKind = -1;
    QString m_shownNotice;

    theme::ThemedScrollView *m_scroll = nullptr;
    QVBoxLayout *m_blocks = nullptr;
    QWidget *m_logBlock = nullptr;
    theme::ElidedLabel *m_logPath = nullptr;
    QLabel *m_logCut = nullptr;
    QLabel *m_logError = nullptr;
    QWidget *m_logFrame = nullptr;
    QPlainTextEdit *m_logText = nullptr;
    QLabel *m_outputHeading = nullptr;
    std::map<std::string, QWidget *> m_outputs; // by entry identity
    std::size_t m_shownOutputs = 0;
    bool m_scrollPending = false;
};

} // namespace quillmere::task
