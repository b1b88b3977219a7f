#pragma once

#include "pairwell/companion/cloud/CompanionCloudError.h"
#include "pairwell/companion/cloud/RelayError.h"
#include "tests/pairwell/companion/cloud/CloudTestSupport.h"

namespace quillmere::test {

// A relay on the in-memory store, bound to its account, with its temporary
// files in a folder of the test's own.
class CloudFixture : public ::testing::Test
{
protected:
    using Call = pairwell::FakeRelayDatabase::Call;

    CloudFixture()
    {
        database->setTemporaryFolder(downloads());
        cloud.setTemporaryFolder(uploads());
    }

    std::filesystem::path uploads() const { return std::filesystem::path(m_uploads.path().toStdString()); }
    std::filesystem::path downloads() const { return std::filesystem::path(m_downloads.path().toStdString()); }

    void prepare() { prepare(cloud); }
    static void prepare(pairwell::CompanionCloud &relay) { await(relay.prepare(await(relay.accountKey()))); }

    // Projection version 2; `paired` changes the refresh state alone.
    static pairwell::PhoneSnapshot snapshot(pairwell::Uuid workspace, std::int64_t revision, bool paired = false)
    {
        pairwell::PhoneSnapshot s;
        s.workspaceID = workspace;
        s.revision = revision;
        s.noteEditing = true;
        if (paired)
            s.pairedMessages = true;
        return s;
    }

    pairwell::PhoneRequest request(std::string name, double createdAt = 10) const
    {
        return pairwell::PhoneRequest::make(workspace, pairwell::PhoneRequest::CreateProject{.name = std::move(name)},
                                            pairwell::Timestamp{createdAt});
    }

    static pairwell::PhoneReceipt receipt(const pairwell::PhoneRequest &request,
                                          pairwell::PhoneReceipt::Outcome outcome, std::int64_t revision = 1)
    {
        return {.requestID = request.id,
                .outcome = outcome,
                .revision = revision,
                .message = std::nullopt,
                .createdTaskID = std::nullopt,
                .history = std::nullopt,
                .activity = std::nullopt,
                .changes = std::nullopt};
    }

    QTemporaryDir m_uploads;
    QTemporaryDir m_downloads;
    std::shared_ptr<pairwell::FakeRelayDatabase> database = std::make_shared<pairwell::FakeRelayDatabase>();
    pairwell::CompanionCloud cloud{database};
    pairwell::Uuid workspace = pairwell::Uuid::generate();
};

} // namespace quillmere::test
