#pragma once

#include "pairwell/companion/enrollment/CompanionCredentialStore.h"

#include <deque>
#include <map>
#include <utility>
#include <vector>

namespace pairwell {

// The credential store of tests: a map from (service, account) to data. A test
// can queue statuses that the next calls answer instead of doing their work,
// to reach the failure paths a real keyring only shows now and then.
class InMemoryCredentialStore : public CompanionCredentialStore
{
public:
    enum class Call { read, update, add, remove };

    ReadResult read(std::string_view service, std::string_view account) override;
    std::int32_t update(std::string_view service, std::string_view account, std::string_view data) override;
    std::int32_t add(std::string_view service, std::string_view account, std::string_view data) override;
    std::int32_t remove(std::string_view service, std::string_view account) override;

    // The next call of this kind answers `status` and changes nothing.
    void failNext(Call call, std::int32_t status) { m_injected.emplace_back(call, status); }

    const std::map<std::pair<std::string, std::string>, std::string> &items() const { return m_items; }
    // Every call in order, for tests that check the sequence of a save.
    const std::vector<Call> &calls() const { return m_calls; }

private:
    std::optional<std::int32_t> injected(Call call);

    std::map<std::pair<std::string, std::string>, std::string> m_items;
    std::deque<std::pair<Call, std::int32_t>> m_injected;
    std::vector<Call> m_calls;
};

} // namespace pairwell
