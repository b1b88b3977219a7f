#pragma once

#include "service/records/UpdateWork.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quillmere {

// What the relaunch rule reads of the workspace.
class UpdateWorkSource
{
public:
    virtual ~UpdateWorkSource() = default;

    virtual bool draftDirty() const = 0;
    virtual bool agentChatBusy() const = 0;
    virtual bool reconnecting() const = 0;
    // A conversation message is still being submitted (failed ones wait for
    // a retry and do not count).
    virtual bool submissionInFlight() const = 0;
    virtual bool serviceReady() const = 0;
    // Asks the service; none for a null reply. Throws when the call fails.
    virtual QCoro::Task<std::optional<UpdateWork>> askUpdateWork() = 0;
    // The snapshot holds an agent run that is queued, starting, working or
    // waiting for input.
    virtual bool snapshotHasActiveRun() const = 0;
};

// An update framework. Linux has none (distribution packages update the
// app), so the app never creates one; the rule that holds back a relaunch
// stays, for a backend to call.
class Updater
{
public:
    virtual ~Updater() = default;
    virtual void start() = 0;
    virtual void checkForUpdates() = 0;
};

// Starts the updater when the build names an update feed, and holds back the
// relaunch that installs an update while local or agent work is pending.
class UpdateHooks : public QObject
{
    Q_OBJECT

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    using UpdaterFactory = std::function<std::unique_ptr<Updater>()>;

    static constexpr std::chrono::milliseconds kRecheckInterval{1000};

    explicit UpdateHooks(UpdateWorkSource &source, Sleep sleep = {}, QObject *parent = nullptr);
    ~UpdateHooks() override;

    // Creates and starts the updater at most once: never in the development
    // cloud preview, never without a feed, never without a backend. Returns
    // true when it was created by this call (the menus then gain "Check for
    // Updates…").
    bool startUpdaterIfConfigured(bool usesDevelopmentRelay, bool hasFeed, const UpdaterFactory &factory);
    Updater *updater() const { return m_updater.get(); }

    bool hasLocalUpdateWork() const;
    QCoro::Task<bool> updateIsIdle();

    // The framework asks before relaunching. True: postponed, and `proceed`
    // runs once the app is idle (checked at once, then every second), or
    // never when these hooks are gone first. False: relaunch now.
    bool postponeRelaunch(std::function<void()> proceed);

private:
    QCoro::Task<> waitUntilIdle(std::function<void()> proceed);

    UpdateWorkSource &m_source;
    Sleep m_sleep;
    std::unique_ptr<Updater> m_updater;
};

} // namespace quillmere
