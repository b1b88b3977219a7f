#include "platform/apps/ApplicationLauncher.h"

namespace quillmere::platform {

QCoro::Task<LaunchOutcome> FakeApplicationLauncher::open(QString bundleIdentifier)
{
    opened.push_back(bundleIdentifier);
    const auto it = outcomes.find(bundleIdentifier);
    co_return it == outcomes.end() ? LaunchOutcome{.kind = LaunchOutcome::Kind::notInstalled, .description = {}}
                                   : it->second;
}

} // namespace quillmere::platform
