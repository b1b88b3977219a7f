#pragma once

#include "pairwell/Error.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <string>

namespace quillmere::platform {

// What the system reports of the launch agent that keeps daily backups
// going while the application is quit.
enum class LaunchAgentStatus { notRegistered, enabled, requiresApproval, notFound };

// A launch agent that could not be registered or removed; the description
// is the sentence shown.
class LaunchAgentError : public pairwell::Error
{
public:
    explicit LaunchAgentError(std::string sentence) : m_sentence(std::move(sentence)) {}
    std::string description() const override { return m_sentence; }

private:
    std::string m_sentence;
};

// The daily backup's launch agent. `status` is quick and synchronous;
// registering and unregistering are awaited. Failures throw
// LaunchAgentError.
class LaunchAgent
{
public:
    virtual ~LaunchAgent() = default;

    virtual LaunchAgentStatus status() const = 0;
    virtual QCoro::Task<> registerAgent() = 0;
    virtual QCoro::Task<> unregisterAgent() = 0;
    // Where the user allows a waiting agent. No Linux backend ever waits
    // for approval, so nothing calls this there.
    virtual void openSystemSettingsLoginItems() = 0;
};

// A launch agent kept in memory, recording what was asked (tests).
class FakeLaunchAgent : public LaunchAgent
{
public:
    LaunchAgentStatus status() const override { return current; }
    QCoro::Task<> registerAgent() override;
    QCoro::Task<> unregisterAgent() override;
    void openSystemSettingsLoginItems() override { ++settingsOpened; }

    LaunchAgentStatus current = LaunchAgentStatus::notRegistered;
    // What registering leads to; none fails with `failure`.
    LaunchAgentStatus afterRegister = LaunchAgentStatus::enabled;
    bool failRegister = false;
    bool failUnregister = false;
    std::string failure = "The launch agent could not be changed.";
    int registered = 0;
    int unregistered = 0;
    int settingsOpened = 0;
};

} // namespace quillmere::platform
