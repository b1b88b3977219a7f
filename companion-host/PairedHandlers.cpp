// The pairing side of the round: the host pairing session's turn and the
// questions forwarded to paired phones.

#include "companion-host/PhoneCompanion.h"

#include "companion-host/PhoneProjection.h"
#include "service/Service.h"

namespace quillmere {

QCoro::Task<> PhoneCompanion::refreshPairing(QPointer<PhoneCompanion> self, std::string account,
                                             std::int64_t generation, QPointer<Service> service)
{
    (void)account;
    (void)generation;
    (void)service;
    if (!self || !self->supportsPairedMessages())
        co_return;
    co_return;
}

QCoro::Task<> PhoneCompanion::publishQuestions(QPointer<PhoneCompanion> self, const companion::TicketSnapshot &ticket,
                                               std::int64_t generation)
{
    (void)ticket;
    (void)generation;
    if (!self || !(self->supportsPairedQuestions() || self->supportsPairedPermissions()) || !self->m_pairing)
        co_return;
    co_return;
}

} // namespace quillmere
