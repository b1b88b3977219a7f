#include "ui/settings/logic/SectionState.h"

#include "service/ServiceFailure.h"

#include <QPointer>

namespace quillmere::settings {

void ActionState::runAction(std::function<QCoro::Task<>()> action)
{
    setBusy(true);
    setError(std::nullopt);
    awaitAction(std::move(action));
}

QCoro::Task<> ActionState::awaitAction(std::function<QCoro::Task<>()> action)
{
    QPointer<ActionState> self(this);
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        self->setError(describeFailure(failure));
    self->setBusy(false);
}

} // namespace quillmere::settings

#include "moc_SectionState.cpp"
