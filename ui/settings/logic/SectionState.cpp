#include "ui/settings/logic/SectionState.h"

#include "service/BusyWork.h"

namespace quillmere::settings {

void ActionState::runAction(std::function<QCoro::Task<>()> action)
{
    setBusy(true);
    setError(std::nullopt);
    BusyWork::settle(QPointer<ActionState>(this), std::move(action));
}

} // namespace quillmere::settings

#include "moc_SectionState.cpp"
