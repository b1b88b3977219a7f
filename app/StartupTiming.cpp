#include "app/StartupTiming.h"

#include "model/WorkspaceStore.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QTimer>
#include <QWidget>

namespace quillmere {

// Off by default: it says nothing a user needs.
Q_LOGGING_CATEGORY(lcStartupTiming, "quillmere.app.timing", QtWarningMsg)

StartupTiming::StartupTiming(QElapsedTimer since, std::function<const WorkspaceStore *()> store)
    : m_since(since), m_store(std::move(store))
{
    if (lcStartupTiming().isInfoEnabled())
        QCoreApplication::instance()->installEventFilter(this);
}

bool StartupTiming::eventFilter(QObject *watched, QEvent *event)
{
    // A window's update request paints its widgets and hands the frame to
    // the display: once the event loop turns again, the frame is out.
    if (event->type() != QEvent::UpdateRequest || !watched->isWidgetType()
        || !static_cast<QWidget *>(watched)->isWindow())
        return false;
    if (!m_firstFrame) {
        m_firstFrame = true;
        QTimer::singleShot(0, this, [this] { note("First frame"); });
    }
    const WorkspaceStore *store = m_store();
    if (!m_workspaceFrame && store && store->workspace()) {
        m_workspaceFrame = true;
        QTimer::singleShot(0, this, [this] { note("First frame with the workspace"); });
        QCoreApplication::instance()->removeEventFilter(this);
    }
    return false;
}

void StartupTiming::note(const char *what)
{
    qCInfo(lcStartupTiming, "%s after %lld ms", what, static_cast<long long>(m_since.elapsed()));
}

} // namespace quillmere
