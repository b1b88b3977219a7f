#pragma once

#include "pairwell/companion/cloud/RelayDatabase.h"

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pairwell {

// A relay server to check: connections to one set-up, empty database.
class RelayContractTarget
{
public:
    virtual ~RelayContractTarget() = default;

    // The computer's user, reading the change feed in pages of this size.
    virtual std::shared_ptr<RelayDatabase> computer(int feedPageSize) = 0;
    virtual std::shared_ptr<RelayDatabase> phone() = 0;
    // The computer's user with a wrong password.
    virtual std::shared_ptr<RelayDatabase> wrongPassword() = 0;
    // Drops the database and sets it up again, empty.
    virtual QCoro::Task<> recreate() = 0;
};

struct RelayContractCheck
{
    std::string name;
    bool passed = false;
    std::string detail; // what went wrong, for the settings screen
};

// What the companion relay relies on from its server, checked through the
// seal as the relay uses it: conflicts, a create race, partial saves, assets,
// deletion, the change feed and its expiry, paged queries, the seal's
// refusals and the server's rights. Each check runs whatever the one before
// gave; the database is recreated by the last.
QCoro::Task<std::vector<RelayContractCheck>> checkRelayContract(std::shared_ptr<RelayContractTarget> target,
                                                                std::filesystem::path temporaryFolder);

} // namespace pairwell
