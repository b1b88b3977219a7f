#include "platform/apps/ApplicationLauncher.h"

namespace quillmere::platform {

QCoro::Task<LaunchOutcome> FakeApplicationLauncher::open(QString bundleIdentifier)
{
    opened.push_back(bundleIdentifier);
    const auto it = outcomes.find(bundleIdentifier);
    co_return it == outcomes.end() ? LaunchOutcome{.kind = LaunchOutcome::Kind::notInstalled, .description = {}}
                                   : it->second;
}

bool FakeApplicationLauncher::isInstalled(const QString &bundleIdentifier) const
{
    const auto it = outcomes.find(bundleIdentifier);
    return it != outcomes.end() && it->second.kind != LaunchOutcome::Kind::notInstalled;
}

} // namespace quillmere::platform
