// One sync round of PhoneCompanion: bind, prepare, pair, publish, apply the
// phone's requests, upload files, forward questions.

#include "companion-host/PhoneCompanion.h"
#include "companion-host/PhoneCompanionLog.h"
#include "companion-host/PhoneProjection.h"
#include "companion-host/PhoneRequests.h"
#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/cloud/CompanionCloudError.h"
#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/companion/nearby/CompanionNearbyClock.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"
#include "pairwell/taskviews/TaskFile.h"
#include "service/BuildInfo.h"
#include "service/Service.h"
#include "service/ops/Operations.h"
#include "service/records/DesktopTaskFiles.h"

#include <QDateTime>
#include <QTimer>

namespace quillmere {

using companion::TicketSnapshot;

namespace {

// A phone request is answered only within this time of its making: an older
// one may be a sealed copy put back on the relay.
constexpr double kRequestLifetimeSeconds = 7 * 24 * 3600.0;
// Nor one dated further ahead of this computer's clock than this, as control
// records are not: it would be carried out again once its record and its
// request key had been forgotten, if a copy came back.
constexpr double kRequestAllowanceAheadSeconds = 60.0;
// When a request can no longer be carried out whatever comes of it.
double carriedOutUntil(const pairwell::PhoneRequest &request)
{
    return request.createdAt.secondsSince2001 + kRequestLifetimeSeconds + kRequestAllowanceAheadSeconds;
}

// Why a request is not carried out for its date, or null when its date is fine.
const char *outOfDateReason(const pairwell::PhoneRequest &request, pairwell::CompanionDate now)
{
    const double age = now.secondsSince2001 - request.createdAt.secondsSince2001;
    if (age > kRequestLifetimeSeconds)
        return companion::kRequestTooOld;
    if (-age > kRequestAllowanceAheadSeconds)
        return companion::kRequestDatedAhead;
    return nullptr;
}

bool isCloudError(const std::exception_ptr &error, pairwell::CompanionCloudError::Code code)
{
    try {
        std::rethrow_exception(error);
    } catch (const pairwell::CompanionCloudError &e) {
        return e.code() == code;
    } catch (...) {
        return false;
    }
}

bool isAccountChanged(const std::exception_ptr &error)
{
    return isCloudError(error, pairwell::CompanionCloudError::Code::accountChanged);
}

// No relay set up is where every user starts: the Settings line says so,
// and a line in the log every round would say nothing more.
bool isNoRelay(const std::exception_ptr &error)
{
    return isCloudError(error, pairwell::CompanionCloudError::Code::noAccount);
}

bool isRoundTooLong(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PhoneRoundTooLong &) {
        return true;
    } catch (...) {
        return false;
    }
}

pairwell::PhoneReceipt refusal(const pairwell::Uuid &id, std::string message)
{
    pairwell::PhoneReceipt receipt;
    receipt.requestID = id;
    receipt.outcome = pairwell::PhoneReceipt::Outcome::rejected;
    receipt.message = std::move(message);
    return receipt;
}

} // namespace

bool PhoneCompanion::passesByItself(const std::exception_ptr &error, const Service *service)
{
    if (!service || !service->isReady() || isAccountChanged(error)
        || pairwell::CompanionCloud::isTransientTransportError(error))
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const ServiceFailure &f) {
        return f.code == error_code::serviceClosed || f.code == error_code::serviceTimeout;
    } catch (...) {
        return false;
    }
}

bool PhoneCompanion::countFailure(std::map<std::string, int> &failures, const std::string &id)
{
    return ++failures[id] >= kFailuresBeforeAnswer;
}

std::string PhoneCompanion::noteSkipped(const char *what, const std::string &id, const std::exception_ptr &error)
{
    // Described once: an unexpected failure logs its own text as it is described.
    const std::string description = describeFailure(error);
    qCWarning(lcPhoneCompanion, "left %s %s for a later round: %s", what, companion::loggable(id).c_str(),
              companion::loggable(description).c_str());
    if (!m_skipped)
        m_skipped = QString::fromStdString(description);
    return description;
}

companion::ProjectionSwitches PhoneCompanion::projectionSwitches() const
{
    return {.pairedMessages = supportsPairedMessages(),
            .pairedQuestions = supportsPairedQuestions(),
            .pairedThreads = supportsPairedThreads(),
            .pairedPermissions = supportsPairedPermissions(),
            .pairedCouncil = supportsPairedCouncil(),
            .pairedStops = supportsPairedStops(),
            .videoFiles = taskVideoEnabled()};
}

pairwell::PhoneSnapshot PhoneCompanion::project(const TicketSnapshot &ticket) const
{
    const pairwell::CompanionDate now = m_setup.clock->now();
    return companion::projection(ticket, m_identity.workspaceID, projectionSwitches(),
                                 m_setup.computerName().toStdString(), pairwell::Timestamp{now.secondsSince2001});
}

QCoro::Task<> PhoneCompanion::sync(Service &service)
{
    return round(this, &service);
}

void PhoneCompanion::syncNow()
{
    if (m_service)
        [](QPointer<PhoneCompanion> self, QPointer<Service> service) -> QCoro::Task<> {
            co_await round(self, service);
        }(this, m_service);
}

QCoro::Task<> PhoneCompanion::round(QPointer<PhoneCompanion> self, QPointer<Service> service)
{
    if (!self || !service || !service->isReady() || self->m_syncing || !self->m_cloud)
        co_return;
    self->setSyncing(true);
    self->m_skipped.reset();
    const double began = self->m_setup.clock->now().secondsSince2001;
    // The budget ends a call in flight as well: a server that trickles its
    // replies holds the round no longer than that.
    QTimer watchdog;
    bool overBudget = false;
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
        if (!self
            || self->m_setup.clock->now().secondsSince2001 - began
                   <= std::chrono::duration<double>(kRoundBudget).count())
            return;
        overBudget = true;
        watchdog.stop();
        if (self->m_setup.relay)
            self->m_setup.relay->abortCalls();
    });
    watchdog.start(kRoundBudgetWatch);
    const std::int64_t g = self->m_accountGeneration;
    const std::shared_ptr<pairwell::CompanionCloud> cloud = self->m_cloud;
    const auto stale = [&] { return !self || !service || self->m_accountGeneration != g; };
    const auto endQuietly = [&] {
        if (self)
            self->setSyncing(false);
    };

    std::exception_ptr failure;
    try {
        // No relay data passes before the private folder is there.
        self->relayFolder();
        const std::string account = co_await cloud->accountKey();
        if (stale())
            co_return endQuietly();
        if (!self->m_identity.account) {
            Identity next = self->m_identity;
            next.account = account;
            self->saveIdentity(next);
        } else if (*self->m_identity.account != account) {
            throw pairwell::CompanionCloudError(pairwell::CompanionCloudError::Code::accountChanged);
        }
        co_await cloud->prepare(account);
        if (stale())
            co_return endQuietly();
        co_await refreshPairing(self, account, g, service);
        if (stale())
            co_return endQuietly();
        const auto snapshot = ops::phoneSnapshot();
        TicketSnapshot ticket = co_await ops::callService<TicketSnapshot>(*service, snapshot);
        if (stale())
            co_return endQuietly();
        co_await cloud->publish(self->project(ticket));
        if (!self)
            co_return;
        pairwell::CompanionPendingRequests pending = co_await cloud->pendingRequests(self->m_identity.workspaceID);
        const bool anyRequests = !pending.requests.empty() || !pending.unreadable.empty() || !pending.outdated.empty()
                                 || !pending.cutOff.empty();

        // Records the relay could not read, and those sealed with a key from
        // before the last rotation, are answered, so that the phone says what
        // to do instead of waiting for ever; none is carried out. One whose
        // reading broke off is read again in the next rounds, and answered
        // as unreadable only once that has failed as often as a request
        // that cannot be carried out.
        const std::string unreadable =
            pairwell::CompanionSyncError(pairwell::CompanionSyncError::Code::unsupportedVersion).description();
        // Each refusal, and whether its record's reading broke off: that
        // record may break off again as its answer reads it, and then that
        // failure counts towards giving the answer up, although it would
        // pass by itself, so that it holds back no other request for good.
        std::vector<std::pair<pairwell::PhoneReceipt, bool>> refusals;
        for (const pairwell::Uuid &id : pending.unreadable)
            refusals.emplace_back(refusal(id, unreadable), false);
        for (const pairwell::Uuid &id : pending.cutOff) {
            if (self->answerGivenUp(id))
                continue;
            self->noteSkipped("phone request", id.text(), std::make_exception_ptr(pairwell::RelayReplyCut()));
            if (countFailure(self->m_requestFailures, id.text()))
                refusals.emplace_back(refusal(id, unreadable), true);
        }
        for (const pairwell::Uuid &id : pending.outdated)
            refusals.emplace_back(refusal(id, companion::kNeedsNewRelayLink), false);
        for (std::pair<pairwell::PhoneReceipt, bool> &refused : refusals) {
            if (stale())
                co_return endQuietly();
            self->checkRoundBudget(began);
            if (self->answerGivenUp(refused.first.requestID))
                continue;
            co_await answer(self, service, std::move(refused.first), refused.second);
        }

        self->letGoOfRefusedAhead(self->m_setup.clock->now().secondsSince2001);

        for (pairwell::PhoneRequest &request : pairwell::PhoneRequest::applicationOrder(std::move(pending.requests))) {
            if (stale())
                co_return endQuietly();
            self->checkRoundBudget(began);
            if (self->answerGivenUp(request.id))
                continue;
            const pairwell::CompanionDate now = self->m_setup.clock->now();
            std::optional<pairwell::PhoneReceipt> receipt;
            // One refused for its date ahead has no request key at the
            // service: it is kept, and refused again should a copy of it come
            // back once its date has come, until it would be refused anyway.
            const char *reason = outOfDateReason(request, now);
            if (reason == companion::kRequestDatedAhead)
                self->keepRefusedAhead(request.id.text(), carriedOutUntil(request));
            else if (!reason && self->refusedAhead(request.id.text()))
                reason = companion::kRequestDatedAhead;
            if (reason) {
                receipt.emplace();
                receipt->requestID = request.id;
                receipt->outcome = pairwell::PhoneReceipt::Outcome::rejected;
                receipt->message = reason;
            } else {
                std::exception_ptr applyFailure;
                try {
                    receipt = co_await companion::apply(request, *service, pairwell::Timestamp{now.secondsSince2001});
                } catch (...) {
                    applyFailure = std::current_exception();
                }
                if (stale())
                    co_return endQuietly();
                if (applyFailure) {
                    // One request that fails for good must not hold back the
                    // ones behind it: it waits for a later round, and after
                    // its third failure it is answered.
                    if (passesByItself(applyFailure, service))
                        std::rethrow_exception(applyFailure);
                    std::string description = self->noteSkipped("phone request", request.id.text(), applyFailure);
                    if (!countFailure(self->m_requestFailures, request.id.text()))
                        continue;
                    receipt.emplace();
                    receipt->requestID = request.id;
                    receipt->outcome = pairwell::PhoneReceipt::Outcome::rejected;
                    receipt->message = std::move(description);
                }
            }
            if (stale())
                co_return endQuietly();
            co_await answer(self, service, std::move(*receipt));
        }
        if (stale())
            co_return endQuietly();
        self->saveAnswered();

        if (anyRequests) {
            ticket = co_await ops::callService<TicketSnapshot>(*service, snapshot);
            if (stale())
                co_return endQuietly();
            co_await cloud->publish(self->project(ticket));
        }
        if (stale())
            co_return endQuietly();
        self->checkRoundBudget(began);
        co_await syncFiles(self, ticket, g, service);
        if (stale())
            co_return endQuietly();
        self->checkRoundBudget(began);
        co_await publishQuestions(self, ticket, g);
        if (stale())
            co_return endQuietly();
        self->checkRoundBudget(began);
        co_await cloud->sweepExpiredControls(self->m_identity.workspaceID);
        if (stale())
            co_return endQuietly();
        co_await retireAnswered(self, g, service, began);
        if (stale())
            co_return endQuietly();
        self->saveAnswered();
        self->setLastSync(QDateTime::currentDateTime());
        // A round that had to leave something for later still completes,
        // but says why.
        self->setError(self->m_skipped ? *self->m_skipped : QString());
        self->setSyncing(false);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (overBudget)
        failure = std::make_exception_ptr(PhoneRoundTooLong());

    if (stale())
        co_return endQuietly();
    try {
        self->saveAnswered();
    } catch (const pairwell::Error &) {
        // The round's own failure is the one to show; the list is written
        // with the next round's.
    }
    if (isAccountChanged(failure))
        self->invalidateAccountSession();
    else if (!pairwell::CompanionCloud::isTransientTransportError(failure) && !isRoundTooLong(failure)
             && self->m_pairing)
        self->m_pairing->stopNearby();
    if (!isNoRelay(failure))
        qCWarning(lcPhoneCompanion, "sync round failed: %s", companion::loggable(failure).c_str());
    self->setError(QString::fromStdString(describeFailure(failure)));
    self->setSyncing(false);
}

QCoro::Task<> PhoneCompanion::syncFiles(QPointer<PhoneCompanion> self, const TicketSnapshot &ticket, std::int64_t g,
                                        QPointer<Service> service)
{
    for (const auto &entry : ticket.filesByTask) {
        for (const pairwell::TaskFile &file : entry.second) {
            if (!self || self->m_accountGeneration != g || !service)
                co_return;
            if (const auto it = self->m_uploadedFiles.find(file.id);
                it != self->m_uploadedFiles.end() && it->second == file.sha256)
                continue;
            if (self->m_skippedFiles.contains({file.id, file.sha256}))
                continue;
            std::exception_ptr failure;
            try {
                const auto read = ops::readTaskFile(file.taskId, file.id);
                TaskFileContents contents = co_await ops::callService<TaskFileContents>(*service, read);
                if (!self || self->m_accountGeneration != g)
                    co_return;
                co_await self->m_cloud->putFile(file, std::move(contents.bytes), self->m_identity.workspaceID);
                if (!self || self->m_accountGeneration != g)
                    co_return;
                self->m_uploadedFiles[file.id] = file.sha256;
                continue;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self || self->m_accountGeneration != g)
                co_return;
            // A file gone or not matching its listing stays so: it is left
            // out for this account session instead of stopping the step.
            if (!isLostFile(failure))
                std::rethrow_exception(failure);
            self->noteSkipped("file", file.id, failure);
            self->m_skippedFiles.insert({file.id, file.sha256});
        }
    }
}

bool PhoneCompanion::isLostFile(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ServiceFailure &f) {
        return f.code == error_code::notFound;
    } catch (const pairwell::TaskFileError &e) {
        return e.code() == pairwell::TaskFileError::Code::invalidData;
    } catch (...) {
        return false;
    }
}

} // namespace quillmere
