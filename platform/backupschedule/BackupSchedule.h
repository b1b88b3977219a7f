#pragma once

#include "pairwell/Error.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <string>

namespace quillmere::platform {

// What the system reports of the schedule that keeps daily backups going
// while the application is quit.
enum class BackupScheduleStatus { notRegistered, enabled, notFound };

// A schedule that could not be set up or removed; the description is the
// sentence shown.
class BackupScheduleError : public pairwell::Error
{
public:
    explicit BackupScheduleError(std::string sentence) : m_sentence(std::move(sentence)) {}
    std::string description() const override { return m_sentence; }

private:
    std::string m_sentence;
};

// The daily backup's schedule outside the application. `status` is quick and
// synchronous; scheduling and unscheduling are awaited. Failures throw
// BackupScheduleError.
class BackupSchedule
{
public:
    virtual ~BackupSchedule() = default;

    virtual BackupScheduleStatus status() const = 0;
    virtual QCoro::Task<> schedule() = 0;
    virtual QCoro::Task<> unschedule() = 0;
};

// A schedule kept in memory, recording what was asked (tests).
class FakeBackupSchedule : public BackupSchedule
{
public:
    BackupScheduleStatus status() const override { return current; }
    QCoro::Task<> schedule() override;
    QCoro::Task<> unschedule() override;

    BackupScheduleStatus current = BackupScheduleStatus::notRegistered;
    // What scheduling leads to; none fails with `failure`.
    BackupScheduleStatus afterSchedule = BackupScheduleStatus::enabled;
    bool failSchedule = false;
    bool failUnschedule = false;
    std::string failure = "The daily backup schedule could not be changed.";
    int scheduled = 0;
    int unscheduled = 0;
};

} // namespace quillmere::platform
