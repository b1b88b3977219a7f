#pragma once

#include "pairwell/companion/core/CompanionDate.h"

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace pairwell {

// Time as the nearby channel sees it: the date its certificates and records
// are checked at, and the delayed calls that end an exchange. Tests hand in a
// clock they move by hand.
class CompanionNearbyClock
{
public:
    virtual ~CompanionNearbyClock() = default;
    virtual CompanionDate now() const = 0;
    // Calls `callback` once after `delay` on this thread's event loop, unless
    // `context` is gone by then.
    virtual void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> callback) = 0;

    // The wall clock, with delays on CLOCK_BOOTTIME: a time limit keeps
    // counting while the computer sleeps, as the phone's does.
    static std::shared_ptr<CompanionNearbyClock> system();
};

} // namespace pairwell
