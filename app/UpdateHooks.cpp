#include "app/UpdateHooks.h"

#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace quillmere {

namespace {

QCoro::Task<> timerSleep(std::chrono::milliseconds interval)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(interval);
    co_await timer;
}

// Detached tasks need a plain function to start them.
template <class T> void detach(QCoro::Task<T> task)
{
    QCoro::connect(std::move(task), qApp, [](auto &&...) {});
}

} // namespace

UpdateHooks::UpdateHooks(UpdateWorkSource &source, Sleep sleep, QObject *parent)
    : QObject(parent), m_source(source), m_sleep(sleep ? std::move(sleep) : Sleep(timerSleep))
{
}

UpdateHooks::~UpdateHooks() = default;

bool UpdateHooks::startUpdaterIfConfigured(bool usesDevelopmentRelay, bool hasFeed, const UpdaterFactory &factory)
{
    if (m_updater || usesDevelopmentRelay || !hasFeed || !factory)
        return false;
    m_updater = factory();
    if (!m_updater)
        return false;
    m_updater->start();
    return true;
}

bool UpdateHooks::hasLocalUpdateWork() const
{
    return m_source.draftDirty() || m_source.agentChatBusy() || m_source.reconnecting()
           || m_source.submissionInFlight();
}

QCoro::Task<bool> UpdateHooks::updateIsIdle()
{
    QPointer<UpdateHooks> self(this);
    if (hasLocalUpdateWork())
        co_return false;
    if (!m_source.serviceReady())
        co_return true;
    UpdateWorkSource &source = m_source;
    std::optional<UpdateWork> reply;
    try {
        reply = co_await source.askUpdateWork();
    } catch (const std::exception &) {
        // Unanswered: the snapshot's runs decide below.
    }
    if (!self)
        co_return false;
    bool pending = false;
    if (reply)
        pending = reply->pending;
    else
        pending = source.serviceReady() && source.snapshotHasActiveRun();
    // The model may have changed while the service was asked.
    co_return !pending && !hasLocalUpdateWork();
}

bool UpdateHooks::postponeRelaunch(std::function<void()> proceed)
{
    if (!m_source.serviceReady() && !hasLocalUpdateWork())
        return false;
    detach(waitUntilIdle(std::move(proceed)));
    return true;
}

QCoro::Task<> UpdateHooks::waitUntilIdle(std::function<void()> proceed)
{
    QPointer<UpdateHooks> self(this);
    while (self) {
        const bool idle = co_await self->updateIsIdle();
        if (!self)
            co_return;
        if (idle) {
            proceed();
            co_return;
        }
        const Sleep sleep = self->m_sleep;
        co_await sleep(kRecheckInterval);
    }
}

} // namespace quillmere

#include "moc_UpdateHooks.cpp"
