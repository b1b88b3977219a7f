#pragma once

// Running relay tasks to their end in a test, and the fixtures the relay's
// tests share.

#include "pairwell/companion/cloud/CompanionCloud.h"
#include "pairwell/companion/cloud/CompanionCloudError.h"
#include "pairwell/companion/cloud/FakeRelayDatabase.h"
#include "pairwell/companion/cloud/RelayError.h"
#include "tests/support/Wait.h"

#include <QTemporaryDir>

#include <exception>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>

namespace quillmere::test {

// The failure of a task that must fail with an E; none when it succeeded or
// failed otherwise (reported as a test failure).
template <class E, class T> std::optional<E> failure(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const E &e) {
        return e;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "failed otherwise: " << e.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "did not fail";
    return std::nullopt;
}

template <class T> int relayCode(QCoro::Task<T> task)
{
    const auto error = failure<pairwell::RelayError>(std::move(task));
    return error ? error->code() : 0;
}

template <class T> std::optional<pairwell::CompanionCloudError::Code> cloudError(QCoro::Task<T> task)
{
    const auto error = failure<pairwell::CompanionCloudError>(std::move(task));
    return error ? std::optional(error->code()) : std::nullopt;
}

// Passes every call to another relay database; a test overrides the calls
// it wants to see or bend.
class ForwardingRelayDatabase : public pairwell::RelayDatabase
{
public:
    explicit ForwardingRelayDatabase(std::shared_ptr<pairwell::RelayDatabase> inner) : m_inner(std::move(inner)) {}

    bool hasCapability() const override { return m_inner->hasCapability(); }
    std::optional<std::string> writerName() const override { return m_inner->writerName(); }
    QCoro::Task<pairwell::RelayAccountStatus> accountStatus() override { return m_inner->accountStatus(); }
    QCoro::Task<std::string> userRecordName() override { return m_inner->userRecordName(); }
    QCoro::Task<> lookUpZone() override { return m_inner->lookUpZone(); }
    QCoro::Task<> saveZone() override { return m_inner->saveZone(); }
    QCoro::Task<std::optional<pairwell::RelayRecord>> fetch(std::string name, std::vector<std::string> keys,
                                                            std::int64_t limit) override
    {
        return m_inner->fetch(std::move(name), std::move(keys), limit);
    }
    QCoro::Task<> save(pairwell::RelayRecord record) override { return m_inner->save(std::move(record)); }
    QCoro::Task<> remove(std::string name) override { return m_inner->remove(std::move(name)); }
    QCoro::Task<pairwell::RelayChangePage> changes(std::optional<std::string> token,
                                                   std::vector<std::string> keys) override
    {
        return m_inner->changes(std::move(token), std::move(keys));
    }
    QCoro::Task<pairwell::RelayQueryPage> query(pairwell::RelayQuery query, std::optional<std::string> cursor) override
    {
        return m_inner->query(std::move(query), std::move(cursor));
    }
    void abortCalls() override { m_inner->abortCalls(); }

private:
    std::shared_ptr<pairwell::RelayDatabase> m_inner;
};

inline std::size_t filesIn(const std::filesystem::path &folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

} // namespace quillmere::test
