// The pairing side of the round: the host pairing session's turn, with the
// handlers that carry a paired phone's commands to the service, and the
// questions forwarded to paired phones.

#include "companion-host/PhoneCompanion.h"

#include "companion-host/Answering.h"
#include "companion-host/PairedActions.h"
#include "companion-host/PhoneCompanionLog.h"
#include "companion-host/PhoneProjection.h"
#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/cloud/CompanionCloudError.h"
#include "pairwell/companion/enrollment/CompanionPairingError.h"
#include "pairwell/companion/pairing/CompanionHostPairingSession.h"
#include "service/Service.h"

namespace quillmere {

using pairwell::CompanionHostPairingSession;

namespace {

[[noreturn]] void accountChanged()
{
    throw pairwell::CompanionCloudError(pairwell::CompanionCloudError::Code::accountChanged);
}

} // namespace

void PhoneCompanion::showPairingFailure(const std::exception_ptr &error, std::int64_t generation)
{
    if (m_accountGeneration != generation)
        return;
    if (!pairwell::CompanionCloud::isTransientTransportError(error) && m_pairing)
        m_pairing->stopNearby();
    qCWarning(lcPhoneCompanion, "pairing failed: %s", companion::loggable(error).c_str());
    setPairingError(QString::fromStdString(describeFailure(error)));
}

// A paired command whose handling fails for good must not hold back the
// commands after it: it gets no receipt (so it waits) and, at its third such
// failure, an `unavailable` one. Failures that pass by themselves reach the
// session as they are.
template <class Authenticated, class Apply>
QCoro::Task<std::optional<companion::PairedReceipt>>
PhoneCompanion::handleCommand(QPointer<PhoneCompanion> self, QPointer<Service> service, std::int64_t generation,
                              Authenticated command, Apply apply)
{
    if (!self || !service || self->m_accountGeneration != generation)
        co_return std::nullopt;
    std::exception_ptr failure;
    try {
        co_return co_await apply(command, *service);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->m_accountGeneration != generation || passesByItself(failure, service))
        std::rethrow_exception(failure);
    self->noteSkipped("paired command", command.command.id.text(), failure);
    if (!countFailure(self->m_commandFailures, command.command.id.text()))
        co_return std::nullopt;
    co_return companion::PairedReceipt{.commandID = command.command.id,
                                       .fingerprint = command.fingerprint,
                                       .outcome = companion::PairedReceipt::Outcome::unavailable,
                                       .revision = std::nullopt};
}

QCoro::Task<> PhoneCompanion::refreshPairing(QPointer<PhoneCompanion> self, std::string account,
                                             std::int64_t generation, QPointer<Service> service)
{
    if (!self || !self->supportsPairedMessages())
        co_return;
    if (!self->m_pairing) {
        try {
            pairwell::CompanionCredentialVault vault(pairwell::CompanionCredentialVault::Role::host,
                                                     self->m_identity.workspaceID, account, self->m_setup.credentials);
            CompanionHostPairingSession::Options options;
            options.clock = self->m_setup.clock;
            options.advertiser = self->m_setup.nearbyAdvertiser;
            options.listenAddress = self->m_setup.nearbyAddress;
            self->setPairing(std::make_shared<CompanionHostPairingSession>(
                self->m_cloud, std::move(vault), self->m_identity.workspaceID, account, std::move(options)));
        } catch (...) {
            self->showPairingFailure(std::current_exception(), generation);
            co_return;
        }
    }
    std::exception_ptr failure = co_await companion::failureOf(self->m_pairing->refresh());
    if (!self)
        co_return;
    if (failure)
        co_return self->showPairingFailure(failure, generation);
    if (self->m_accountGeneration != generation)
        co_return;

    using Session = CompanionHostPairingSession;
    Session::AnswerHandler answer;
    if (self->supportsPairedQuestions() || self->supportsPairedPermissions())
        answer = [self, service, generation](pairwell::CompanionAuthenticatedAnswer a)
            -> QCoro::Task<std::optional<companion::PairedReceipt>> {
            if (!self)
                co_return std::nullopt;
            const bool allowed = a.answer.allow ? self->supportsPairedPermissions() : self->supportsPairedQuestions();
            if (!allowed)
                co_return std::nullopt;
            co_return co_await handleCommand(self, service, generation, std::move(a), &companion::applyPairedAnswer);
        };
    Session::StopHandler stop;
    if (self->supportsPairedStops())
        stop = [self, service, generation](pairwell::CompanionAuthenticatedStop s) {
            return handleCommand(self, service, generation, std::move(s), &companion::applyPairedStop);
        };
    const Session::MessageHandler message = [self, service, generation](pairwell::CompanionAuthenticatedMessage m) {
        return handleCommand(self, service, generation, std::move(m), &companion::applyPairedMessage);
    };

    if (self->nearbyEnabled() && self->m_pairing) {
        Session::ThreadHandler thread;
        if (self->supportsPairedThreads())
            thread = [self, service, generation](pairwell::CompanionAuthenticatedThreadRequest r)
                -> QCoro::Task<pairwell::CompanionTaskThreadPage> {
                if (!self || !service || self->m_accountGeneration != generation)
                    co_return pairwell::CompanionTaskThreadPage::changed(r.command.taskID, r.command.runID);
                co_return co_await companion::readThreadPage(std::move(r), *service);
            };
        const std::shared_ptr<Session> session = self->m_pairing;
        failure = co_await companion::failureOf(session->publishNearby(message, answer, stop, thread));
        if (!self)
            co_return;
        if (failure && !pairwell::CompanionCloud::isTransientTransportError(failure))
            session->stopNearby();
        failure = nullptr;
    }

    if (const std::shared_ptr<Session> session = self->m_pairing) {
        failure = co_await companion::failureOf(session->receiveMessages(answer, stop, message));
        if (!self)
            co_return;
        if (failure)
            co_return self->showPairingFailure(failure, generation);
    }

    if (self->supportsPairedCouncil())
        if (const std::shared_ptr<Session> session = self->m_pairing) {
            // Used only during this call: it holds the companion's state
            // through `self` and checks the session on each request.
            const Session::CouncilHandler council = [self, service, generation](
                                                        pairwell::CompanionAuthenticatedCouncilRequest r)
                -> QCoro::Task<pairwell::CompanionCouncilReply> {
                if (!self || !service || self->m_accountGeneration != generation)
                    accountChanged();
                co_return co_await companion::handleCouncil(std::move(r), *service);
            };
            failure = co_await companion::failureOf(session->receiveCouncilRequests(council));
            if (!self)
                co_return;
            if (failure)
                co_return self->showPairingFailure(failure, generation);
        }
    if (self->m_accountGeneration == generation)
        self->setPairingError({});
}

QCoro::Task<> PhoneCompanion::publishQuestions(QPointer<PhoneCompanion> self, const companion::TicketSnapshot &ticket,
                                               std::int64_t generation)
{
    if (!self || !(self->supportsPairedQuestions() || self->supportsPairedPermissions()) || !self->m_pairing)
        co_return;
    const std::shared_ptr<CompanionHostPairingSession> session = self->m_pairing;
    std::exception_ptr failure;
    try {
        co_await session->publishQuestions(companion::collectQuestions(
            ticket.workspace, self->supportsPairedQuestions(), self->supportsPairedPermissions()));
        co_return;
    } catch (const pairwell::CompanionPairingError &e) {
        if (e.code() == pairwell::CompanionPairingError::Code::wrongWorkspace)
            accountChanged();
        failure = std::current_exception();
    } catch (const pairwell::CompanionCloudError &e) {
        if (e.code() == pairwell::CompanionCloudError::Code::accountChanged)
            accountChanged();
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && self->m_accountGeneration == generation) {
        qCWarning(lcPhoneCompanion, "questions not sent to paired devices: %s", companion::loggable(failure).c_str());
        self->setPairingError(QString::fromStdString(describeFailure(failure)));
    }
}

} // namespace quillmere
