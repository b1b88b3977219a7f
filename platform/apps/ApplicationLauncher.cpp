#include "platform/apps/ApplicationLauncher.h"

namespace quillmere::platform {

QCoro::Task<LaunchOutcome> FakeApplicationLauncher::open(QString appIdentifier)
{
    opened.push_back(appIdentifier);
    const auto it = outcomes.find(appIdentifier);
    co_return it == outcomes.end() ? LaunchOutcome{.kind = LaunchOutcome::Kind::notInstalled, .description = {}}
                                   : it->second;
}

bool FakeApplicationLauncher::isInstalled(const QString &appIdentifier) const
{
    const auto it = outcomes.find(appIdentifier);
    return it != outcomes.end() && it->second.kind != LaunchOutcome::Kind::notInstalled;
}

} // namespace quillmere::platform
