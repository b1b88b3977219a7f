// The phone's requests after they are answered: writing the receipts, so
// that one that cannot be written holds nothing back, retiring the records a
// day later, and keeping those refused for their date ahead; and the round's
// time budget.

#include "companion-host/PhoneCompanion.h"
#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/cloud/RelayError.h"
#include "pairwell/companion/nearby/CompanionNearbyClock.h"

#include <algorithm>
#include <vector>

namespace quillmere {

namespace {

bool isGone(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const pairwell::RelayError &e) {
        return e.code() == pairwell::RelayError::unknownItem;
    } catch (...) {
        return false;
    }
}

// The requests whose records are due to go at `now`: those answered a day
// ago or more, and, past the limit, the oldest others.
std::vector<std::string> dueForRetiring(const std::map<std::string, double> &answered, double now)
{
    std::vector<std::pair<double, std::string>> byAge;
    for (const auto &[id, at] : answered)
        byAge.emplace_back(at, id);
    std::sort(byAge.begin(), byAge.end());
    const std::size_t excess =
        byAge.size() > PhoneCompanion::kAnsweredLimit ? byAge.size() - PhoneCompanion::kAnsweredLimit : 0;
    std::vector<std::string> due;
    for (std::size_t i = 0; i < byAge.size(); ++i)
        if (i < excess || now - byAge[i].first >= PhoneCompanion::kRetireAfterSeconds)
            due.push_back(byAge[i].second);
    return due;
}

} // namespace

std::string PhoneRoundTooLong::description() const
{
    return "Syncing with the phone took too long. Quillmere will continue at the next sync.";
}

void PhoneCompanion::checkRoundBudget(double beganAt) const
{
    const double elapsed = m_setup.clock->now().secondsSince2001 - beganAt;
    if (elapsed > std::chrono::duration<double>(kRoundBudget).count())
        throw PhoneRoundTooLong();
}

bool PhoneCompanion::answerGivenUp(const pairwell::Uuid &requestID) const
{
    const auto it = m_answerFailures.find(requestID.text());
    return it != m_answerFailures.end() && it->second >= kFailuresBeforeAnswer;
}

QCoro::Task<> PhoneCompanion::answer(QPointer<PhoneCompanion> self, QPointer<Service> service,
                                     pairwell::PhoneReceipt receipt, bool countsTransportFailures)
{
    const std::shared_ptr<pairwell::CompanionCloud> cloud = self->m_cloud;
    const std::string id = receipt.requestID.text();
    const bool final = receipt.outcome != pairwell::PhoneReceipt::Outcome::waiting;
    std::exception_ptr failure;
    try {
        co_await cloud->acknowledge(std::move(receipt));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        if (final) {
            self->m_answered[id] = self->m_setup.clock->now().secondsSince2001;
            self->m_answeredChanged = true;
        }
        co_return;
    }
    if (passesByItself(failure, service)
        && !(countsTransportFailures && pairwell::CompanionCloud::isTransientTransportError(failure)))
        std::rethrow_exception(failure);
    self->noteSkipped("receipt of request", id, failure);
    countFailure(self->m_answerFailures, id);
}

QCoro::Task<> PhoneCompanion::retireAnswered(QPointer<PhoneCompanion> self, std::int64_t generation,
                                             QPointer<Service> service, double roundBegan)
{
    const std::shared_ptr<pairwell::CompanionCloud> cloud = self->m_cloud;
    const std::vector<std::string> due = dueForRetiring(self->m_answered, self->m_setup.clock->now().secondsSince2001);
    for (const std::string &id : due) {
        if (!self || self->m_accountGeneration != generation)
            co_return;
        self->checkRoundBudget(roundBegan);
        const auto requestID = pairwell::Uuid::parse(id);
        std::exception_ptr failure;
        try {
            if (requestID)
                co_await cloud->retire(*requestID);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || self->m_accountGeneration != generation)
            co_return;
        if (failure && !isGone(failure)) {
            if (passesByItself(failure, service))
                std::rethrow_exception(failure);
            self->noteSkipped("answered request", id, failure);
            if (!countFailure(self->m_retireFailures, id))
                continue;
        }
        self->m_answered.erase(id);
        self->m_answeredChanged = true;
    }
}

void PhoneCompanion::keepRefusedAhead(const std::string &id, double until)
{
    const auto [it, added] = m_refusedAhead.try_emplace(id, until);
    if (!added && it->second >= until)
        return;
    it->second = until;
    m_answeredChanged = true;
    // Past the limit the one that comes due latest goes, this one too if it
    // is that one: a flood dated far ahead never pushes out one that comes
    // due sooner.
    while (m_refusedAhead.size() > kRefusedAheadLimit)
        m_refusedAhead.erase(std::max_element(m_refusedAhead.begin(), m_refusedAhead.end(),
                                              [](const auto &a, const auto &b) { return a.second < b.second; }));
}

void PhoneCompanion::letGoOfRefusedAhead(double now)
{
    if (std::erase_if(m_refusedAhead, [now](const auto &entry) { return entry.second < now; }) > 0)
        m_answeredChanged = true;
}

void PhoneCompanion::saveAnswered()
{
    if (!m_answeredChanged)
        return;
    writeState(m_identity);
    m_answeredChanged = false;
}

} // namespace quillmere
