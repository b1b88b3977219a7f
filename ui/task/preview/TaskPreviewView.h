#pragma once

#include "ui/task/preview/TaskPreviewBrowser.h"
#include "ui/task/preview/logic/PreviewEngine.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::theme {
class IconButton;
} // namespace quillmere::theme

class QLineEdit;
class QStackedWidget;

namespace quillmere::task {

// The Preview tab: Back, Reload, the address field and "Open in browser"
// above the page, or a notice until something is loaded. Its whole state
// (addresses, page, history, cookies) lives as long as this widget: the
// pane builds a new one for another task, tab or layout.
class TaskPreviewView : public QWidget
{
    Q_OBJECT

public:
    // The address the task's run reports, read whenever the owner says it
    // may have changed; none without a run or an address.
    using ReportedAddress = std::function<std::optional<QString>()>;

    TaskPreviewView(QString taskId, ReportedAddress reported, QWidget *parent = nullptr);
    ~TaskPreviewView() override;

    const QString &taskId() const { return m_taskId; }
    QString address() const;
    const std::optional<QUrl> &loaded() const { return m_loaded; }
    bool invalid() const { return m_invalid; }
    // Made on first use, so Qt WebEngine starts only once there is a page;
    // none where the engine cannot start here (its notice shows instead).
    TaskPreviewBrowser *browser();
    // Why the engine cannot start here, once that is known.
    const std::optional<PreviewEngineProblem> &problem() const { return m_problem; }

public slots:
    // The owner's notice that the run's reported address may have changed.
    void reportedChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void open(const QString &text);
    void setInvalid(bool invalid);
    bool engineCanStart();
    void showStopped();

    QString m_taskId;
    ReportedAddress m_reported;
    std::optional<QString> m_lastReported;
    std::optional<QUrl> m_loaded;
    bool m_invalid = false;
    std::unique_ptr<TaskPreviewBrowser> m_browser;
    std::optional<PreviewEngineProblem> m_problem;
    bool m_engineChecked = false;
    theme::IconButton *m_back;
    theme::IconButton *m_reload;
    QLineEdit *m_field;
    theme::IconButton *m_openInBrowser;
    QStackedWidget *m_content;
    QWidget *m_stopped = nullptr; // the notice once the page's process has ended abnormally
};

} // namespace quillmere::task
