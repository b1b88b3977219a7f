#include "platform/backupschedule/BackupSchedule.h"

namespace quillmere::platform {

QCoro::Task<> FakeBackupSchedule::schedule()
{
    ++scheduled;
    if (failSchedule)
        throw BackupScheduleError(failure);
    current = afterSchedule;
    co_return;
}

QCoro::Task<> FakeBackupSchedule::unschedule()
{
    ++unscheduled;
    if (failUnschedule)
        throw BackupScheduleError(failure);
    current = BackupScheduleStatus::notRegistered;
    co_return;
}

} // namespace quillmere::platform
