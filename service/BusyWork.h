#pragma once

#include "service/ServiceFailure.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <exception>

namespace quillmere {

// How a view or a view's state that is busy while one piece of work runs
// ends that work: a failure becomes its error line in `describeFailure`'s
// words, and it is no longer busy. An owner destroyed meanwhile is left
// alone. Owners keep `setError` and `setBusy` to themselves and name this
// their friend.
struct BusyWork
{
    // Awaits `work()`, a callable returning a task; it is kept in this
    // coroutine's frame, so a coroutine lambda's captures live until it ends.
    // The owner was made busy when the work began.
    template <class Owner, class Work> static QCoro::Task<> settle(QPointer<Owner> owner, Work work)
    {
        std::exception_ptr failure;
        try {
            co_await work();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!owner)
            co_return;
        if (failure)
            owner->setError(describeFailure(failure));
        owner->setBusy(false);
    }
};

} // namespace quillmere
