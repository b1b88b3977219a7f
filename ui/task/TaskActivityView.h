#pragma once

#include "pairwell/companion/phone/PhoneRecords.h"
#include "pairwell/taskviews/TaskActivity.h"
#include "ui/task/TaskPane.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <set>

namespace quillmere::task {

class CapsuleButton;

using LoadActivity = std::function<QCoro::Task<void>(std::optional<std::int64_t> before)>;
using OpenImage = std::function<void(const pairwell::TaskActivityImage &image)>;

// A task's activity, or a revision request's, page by page. The caller loads
// and merges pages and hands the result back with `setPage`.
class TaskActivityView : public TaskPane
{
    Q_OBJECT

public:
    TaskActivityView(std::optional<pairwell::TaskActivityPage> page, bool waitingForComputer,
                     std::optional<std::string> commentID, LoadActivity load, OpenImage openImage,
                     QWidget *parent = nullptr);

    void setPage(std::optional<pairwell::TaskActivityPage> page);
    const std::set<std::string> &expanded() const { return m_expanded; }
    bool loading() const { return m_loading; }

signals:
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *entryCard(const pairwell::TaskActivityEntry &entry);
    void fetch(std::optional<std::int64_t> before);
    void openNewestAgentAnswer();

    std::optional<pairwell::TaskActivityPage> m_page;
    bool m_waiting;
    std::optional<std::string> m_commentID;
    LoadActivity m_load;
    OpenImage m_openImage;
    std::set<std::string> m_expanded;
    std::optional<std::string> m_failure;
    bool m_loading = false;
};

// The one button that opens a task's activity.
class TaskActivitySummary : public QWidget
{
    Q_OBJECT

public:
    explicit TaskActivitySummary(pairwell::TaskActivityPage page, QWidget *parent = nullptr);

signals:
    void open();

private:
    pairwell::TaskActivityPage m_page; // kept; nothing of it is shown
};

// Comments that reached an older computer's app, newest first, each folded.
class EarlierTaskActivityView : public TaskPane
{
    Q_OBJECT

public:
    explicit EarlierTaskActivityView(std::vector<pairwell::PhoneComment> comments, QWidget *parent = nullptr);

signals:
    void closeRequested();
};

} // namespace quillmere::task
