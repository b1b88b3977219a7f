// One sync round of PhoneCompanion, step by step: bind the account and
// prepare the relay and the pairing, publish the workspace, answer the
// phone's requests (publishing again when any came), upload files, forward
// questions, and sweep the expired and answered records.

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
#include "service/records/TaskFileRecords.h"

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

// Thrown where a round finds its account session over, or its companion or
// service gone: the round stops there and ends quietly.
class RoundLeft
{
};

// The one form of a request's answer that refuses it, with the sentence the
// phone shows.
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

bool PhoneCompanion::Round::stale() const
{
    return !self || !service || self->m_accountGeneration != generation;
}

void PhoneCompanion::Round::goOn() const
{
    if (stale())
        throw RoundLeft();
}

QCoro::Task<> PhoneCompanion::round(QPointer<PhoneCompanion> self, QPointer<Service> service)
{
    if (!self || !service || !service->isReady() || self->m_syncing || !self->m_cloud)
        co_return;
    self->setSyncing(true);
    self->m_skipped.reset();
    const Round r{.self = self,
                  .service = service,
                  .generation = self->m_accountGeneration,
                  .began = self->m_setup.clock->now().secondsSince2001,
                  .cloud = self->m_cloud};
    // The budget ends a call in flight as well: a server that trickles its
    // replies holds the round no longer than that.
    QTimer watchdog;
    bool overBudget = false;
    QObject::connect(&watchdog, &QTimer::timeout, &watchdog, [&] {
        if (!self
            || self->m_setup.clock->now().secondsSince2001 - r.began
                   <= std::chrono::duration<double>(kRoundBudget).count())
            return;
        overBudget = true;
        watchdog.stop();
        if (self->m_setup.relay)
            self->m_setup.relay->abortCalls();
    });
    watchdog.start(kRoundBudgetWatch);

    std::exception_ptr failure;
    try {
        co_await prepare(r);
        companion::TicketSnapshot ticket = co_await publishWorkspace(r);
        // What the requests changed reaches the phone in this same round.
        if (co_await answerRequests(r))
            ticket = co_await publishWorkspace(r);
        self->checkRoundBudget(r.began);
        co_await syncFiles(self, ticket, r.generation, service);
        r.goOn();
        self->checkRoundBudget(r.began);
        co_await publishQuestions(self, ticket, r.generation);
        r.goOn();
        co_await sweep(r);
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

    // A round whose account session ended, or whose companion or service
    // went, ends quietly: what it would say belongs to a session that is over.
    if (r.stale()) {
        if (self)
            self->setSyncing(false);
        co_return;
    }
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

QCoro::Task<> PhoneCompanion::prepare(Round round)
{
    // No relay data passes before the private folder is there.
    round.self->relayFolder();
    const std::string account = co_await round.cloud->accountKey();
    round.goOn();
    if (!round.self->m_identity.account) {
        Identity next = round.self->m_identity;
        next.account = account;
        round.self->saveIdentity(next);
    } else if (*round.self->m_identity.account != account) {
        throw pairwell::CompanionCloudError(pairwell::CompanionCloudError::Code::accountChanged);
    }
    co_await round.cloud->prepare(account);
    round.goOn();
    co_await refreshPairing(round.self, account, round.generation, round.service);
    round.goOn();
}

QCoro::Task<companion::TicketSnapshot> PhoneCompanion::publishWorkspace(Round round)
{
    const auto snapshot = ops::phoneSnapshot();
    TicketSnapshot ticket = co_await ops::callService<TicketSnapshot>(*round.service, snapshot);
    round.goOn();
    co_await round.cloud->publish(round.self->project(ticket));
    round.goOn();
    co_return ticket;
}

QCoro::Task<bool> PhoneCompanion::answerRequests(Round round)
{
    pairwell::CompanionPendingRequests pending =
        co_await round.cloud->pendingRequests(round.self->m_identity.workspaceID);
    round.goOn();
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
        if (round.self->answerGivenUp(id))
            continue;
        round.self->noteSkipped("phone request", id.text(), std::make_exception_ptr(pairwell::RelayReplyCut()));
        if (countFailure(round.self->m_requestFailures, id.text()))
            refusals.emplace_back(refusal(id, unreadable), true);
    }
    for (const pairwell::Uuid &id : pending.outdated)
        refusals.emplace_back(refusal(id, companion::kNeedsNewRelayLink), false);
    for (std::pair<pairwell::PhoneReceipt, bool> &refused : refusals) {
        round.self->checkRoundBudget(round.began);
        if (round.self->answerGivenUp(refused.first.requestID))
            continue;
        co_await answer(round.self, round.service, std::move(refused.first), refused.second);
        round.goOn();
    }

    round.self->letGoOfRefusedAhead(round.self->m_setup.clock->now().secondsSince2001);

    std::vector<pairwell::PhoneRequest> requests =
        pairwell::PhoneRequest::applicationOrder(std::move(pending.requests));
    for (pairwell::PhoneRequest &request : requests) {
        round.self->checkRoundBudget(round.began);
        if (round.self->answerGivenUp(request.id))
            continue;
        std::optional<pairwell::PhoneReceipt> receipt = co_await carryOut(round, std::move(request));
        round.goOn();
        if (!receipt)
            continue;
        co_await answer(round.self, round.service, std::move(*receipt));
        round.goOn();
    }
    round.self->saveAnswered();
    co_return anyRequests;
}

QCoro::Task<std::optional<pairwell::PhoneReceipt>> PhoneCompanion::carryOut(Round round, pairwell::PhoneRequest request)
{
    const pairwell::CompanionDate now = round.self->m_setup.clock->now();
    // One refused for its date ahead has no request key at the service: it
    // is kept, and refused again should a copy of it come back once its date
    // has come, until it would be refused anyway.
    const char *reason = outOfDateReason(request, now);
    if (reason == companion::kRequestDatedAhead)
        round.self->keepRefusedAhead(request.id.text(), carriedOutUntil(request));
    else if (!reason && round.self->refusedAhead(request.id.text()))
        reason = companion::kRequestDatedAhead;
    if (reason)
        co_return refusal(request.id, reason);

    const pairwell::Timestamp at{now.secondsSince2001};
    std::exception_ptr failure;
    try {
        co_return co_await companion::apply(request, *round.service, at);
    } catch (...) {
        failure = std::current_exception();
    }
    round.goOn();
    // One request that fails for good must not hold back the ones behind
    // it: it waits for a later round, and after its third failure it is
    // answered.
    if (passesByItself(failure, round.service))
        std::rethrow_exception(failure);
    std::string description = round.self->noteSkipped("phone request", request.id.text(), failure);
    if (!countFailure(round.self->m_requestFailures, request.id.text()))
        co_return std::nullopt;
    co_return refusal(request.id, std::move(description));
}

QCoro::Task<> PhoneCompanion::sweep(Round round)
{
    round.self->checkRoundBudget(round.began);
    co_await round.cloud->sweepExpiredControls(round.self->m_identity.workspaceID);
    round.goOn();
    co_await retireAnswered(round.self, round.generation, round.service, round.began);
    round.goOn();
    round.self->saveAnswered();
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
