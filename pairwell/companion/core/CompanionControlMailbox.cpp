#include "pairwell/companion/core/CompanionControlMailbox.h"

#include "pairwell/companion/core/CompanionAuthorizationError.h"

#include <algorithm>
#include <cstring>

namespace pairwell::CompanionControlMailbox {

std::string Cancelled::description() const
{
    return "The operation was cancelled.";
}

std::size_t Collection::UuidHash::operator()(const Uuid &u) const noexcept
{
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, u.bytes.data(), 8);
    std::memcpy(&b, u.bytes.data() + 8, 8);
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}

Collection::Collection(Uuid workspaceID, CompanionControlKind kind, std::optional<Uuid> deviceID)
    : m_workspaceID(workspaceID), m_kind(kind), m_deviceID(deviceID)
{
}

void Collection::addPage(std::vector<CompanionControlRecord> records, CompanionDate now)
{
    for (auto &record : records) {
        if (record.workspaceID != m_workspaceID || record.kind != m_kind
            || (m_deviceID && record.deviceID != *m_deviceID))
            continue;
        try {
            record.validate(now);
        } catch (const CompanionControlTransportError &) {
            continue;
        } catch (const CompanionAuthorizationError &) {
            continue;
        }
        // The first record seen for an id wins, whatever a later one holds.
        if (m_seen.insert(record.id).second)
            m_kept.push_back(std::move(record));
    }
}

std::vector<CompanionControlRecord> Collection::finish(CompanionDate now) &&
{
    std::erase_if(m_kept, [&](const CompanionControlRecord &r) { return !(r.expiresAt > now); });
    // Uuid bytes order exactly as their upper-case text compares.
    std::stable_sort(m_kept.begin(), m_kept.end(),
                     [](const CompanionControlRecord &a, const CompanionControlRecord &b) {
                         if (a.createdAt != b.createdAt)
                             return a.createdAt < b.createdAt;
                         return a.id < b.id;
                     });
    return std::move(m_kept);
}

} // namespace pairwell::CompanionControlMailbox
