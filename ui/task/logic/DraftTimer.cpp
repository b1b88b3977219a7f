#include "ui/task/logic/DraftTimer.h"

namespace quillmere::task {

QtDraftTimer::QtDraftTimer(QObject *parent) : DraftTimer(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DraftTimer::timeout);
}

void QtDraftTimer::start(std::chrono::milliseconds interval)
{
    m_timer.start(interval);
}

} // namespace quillmere::task

#include "moc_DraftTimer.cpp"
