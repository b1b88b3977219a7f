#include "platform/launchagent/LaunchAgent.h"

namespace quillmere::platform {

QCoro::Task<> FakeLaunchAgent::registerAgent()
{
    ++registered;
    if (failRegister)
        throw LaunchAgentError(failure);
    current = afterRegister;
    co_return;
}

QCoro::Task<> FakeLaunchAgent::unregisterAgent()
{
    ++unregistered;
    if (failUnregister)
        throw LaunchAgentError(failure);
    current = LaunchAgentStatus::notRegistered;
    co_return;
}

} // namespace quillmere::platform
