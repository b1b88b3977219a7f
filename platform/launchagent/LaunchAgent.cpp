#include "platform/launchagent/LaunchAgent.h"

namespace quillmere::platform {

void FakeLaunchAgent::registerAgent()
{
    ++registered;
    if (failRegister)
        throw LaunchAgentError(failure);
    current = afterRegister;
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
