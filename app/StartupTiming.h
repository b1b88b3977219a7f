#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>

namespace quillmere {

class WorkspaceStore;

// How long start-up took to the window's first frame, and to its first
// frame with the workspace read, logged at info level in the category
// "quillmere.app.timing" (off unless QT_LOGGING_RULES turns it on; the
// start-up benchmark reads it). Watches nothing while that is off.
class StartupTiming : public QObject
{
public:
    // `since` runs from the start of the process; `store` gives the
    // workspace's store once the controller has made it.
    StartupTiming(QElapsedTimer since, std::function<const WorkspaceStore *()> store);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void note(const char *what);

    QElapsedTimer m_since;
    std::function<const WorkspaceStore *()> m_store;
    bool m_firstFrame = false;
    bool m_workspaceFrame = false;
};

} // namespace quillmere
