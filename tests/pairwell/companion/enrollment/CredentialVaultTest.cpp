#include "pairwell/companion/enrollment/CompanionCredentialVault.h"
#include "pairwell/companion/enrollment/InMemoryCredentialStore.h"

#include <gtest/gtest.h>

using namespace pairwell;
using Call = InMemoryCredentialStore::Call;
using Role = CompanionCredentialVault::Role;

namespace {

struct Note
{
    std::string text;
    std::int64_t count = 0;
    friend bool operator==(const Note &, const Note &) = default;
};

Note decode(const json::Value &v, const json::Path &p, json::Tag<Note>)
{
    const json::Object o(v, p);
    return Note{.text = o.required<std::string>("text"), .count = o.required<std::int64_t>("count")};
}

json::Value encode(const Note &note)
{
    return {{"text", note.text}, {"count", note.count}};
}

const Uuid kVaultWorkspace = *Uuid::parse("e621e1f8-c36c-460a-8a3b-8c6e4a5d4f21");

struct VaultTest : ::testing::Test
{
    std::shared_ptr<InMemoryCredentialStore> store = std::make_shared<InMemoryCredentialStore>();
    CompanionCredentialVault vault{Role::host, kVaultWorkspace, "acct-1", store};

    std::string onlyAccount() const
    {
        EXPECT_EQ(store->items().size(), 1u);
        return store->items().empty() ? std::string() : store->items().begin()->first.second;
    }
};

std::string accountOf(Role role, std::string_view accountID)
{
    auto store = std::make_shared<InMemoryCredentialStore>();
    CompanionCredentialVault(role, kVaultWorkspace, accountID, store).save(Note{.text = "x", .count = 1});
    return store->items().begin()->first.second;
}

} // namespace

TEST(CredentialVaultNaming, HashesRoleWorkspaceAndAccountIntoOneItemName)
{
    // SHA-256 of "host\0E621E1F8-…\0acct-1": the workspace always enters upper-case.
    EXPECT_EQ(accountOf(Role::host, "acct-1"), "d18c362437b89023517c6d471b1015ce629ff19fd92534ef0e65f7fcd81c68ee");
    EXPECT_EQ(accountOf(Role::device, "acct-1"), "e4f9df15d62925dc64a4fbee71f14b1db54ce5f7aadba10b027be8d5a83dd6d9");
    EXPECT_EQ(accountOf(Role::host, ""), "7230892442364f493eb6555d52c6bd6325f3d521172ca364d05f328ffd042c17");
    EXPECT_NE(accountOf(Role::host, "ACCT-1"), accountOf(Role::host, "acct-1"));

    EXPECT_EQ(json::valueOf<CompanionCredentialVault::Role>("device"), Role::device);
    EXPECT_EQ(json::valueOf<CompanionCredentialVault::Role>("host"), Role::host);
    EXPECT_FALSE(json::valueOf<CompanionCredentialVault::Role>("Host").has_value());
}

TEST_F(VaultTest, SavesLoadsAndRemovesOneItem)
{
    EXPECT_FALSE(vault.load<Note>().has_value());

    vault.save(Note{.text = "first", .count = 1});
    EXPECT_EQ(store->calls(), (std::vector<Call>{Call::read, Call::update, Call::add}));
    EXPECT_EQ(store->items().begin()->first.first, "ai.quillmere.companion.enrollment.v2");
    EXPECT_EQ(onlyAccount().size(), 64u);

    vault.save(Note{.text = "second", .count = 2});
    EXPECT_EQ(store->calls().back(), Call::update);
    EXPECT_EQ(store->calls().size(), 4u) << "an existing item is only updated";
    EXPECT_EQ(vault.load<Note>(), (Note{.text = "second", .count = 2}));

    vault.remove();
    EXPECT_FALSE(vault.load<Note>().has_value());
    EXPECT_NO_THROW(vault.remove()) << "removing a missing item succeeds";
}

TEST_F(VaultTest, DuplicateAddEndsWithOneMoreUpdate)
{
    vault.save(Note{.text = "old", .count = 1});
    const std::size_t before = store->calls().size();

    // Another writer's item appeared between the update and the add.
    store->failNext(Call::update, CompanionCredentialStore::kItemNotFound);
    vault.save(Note{.text = "new", .count = 2});
    EXPECT_EQ(std::vector<Call>(store->calls().begin() + before, store->calls().end()),
              (std::vector<Call>{Call::update, Call::add, Call::update}));
    EXPECT_EQ(vault.load<Note>()->text, "new");

    store->failNext(Call::update, CompanionCredentialStore::kItemNotFound);
    store->failNext(Call::update, -25308);
    try {
        vault.save(Note{.text = "lost", .count = 3});
        ADD_FAILURE() << "saved";
    } catch (const CompanionCredentialError &e) {
        EXPECT_EQ(e.status(), -25308) << "the second update's status is the outcome";
    }
    EXPECT_EQ(vault.load<Note>()->text, "new");
}

TEST_F(VaultTest, StoreFailuresBecomeCredentialErrors)
{
    vault.save(Note{.text = "kept", .count = 1});
    const struct
    {
        Call call;
        std::int32_t status;
    } cases[] = {
        {Call::read, CompanionCredentialStore::kInteractionNotAllowed},
        {Call::read, CompanionCredentialStore::kDuplicateItem},
        {Call::update, CompanionCredentialStore::kNotAvailable},
        {Call::add, CompanionCredentialStore::kInternal},
        {Call::remove, CompanionCredentialStore::kInteractionNotAllowed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        if (c.call == Call::add)
            store->failNext(Call::update, CompanionCredentialStore::kItemNotFound);
        store->failNext(c.call, c.status);
        try {
            switch (c.call) {
            case Call::read:
                vault.load<Note>();
                break;
            case Call::update:
            case Call::add:
                vault.save(Note{.text = "lost", .count = 2});
                break;
            case Call::remove:
                vault.remove();
                break;
            }
            ADD_FAILURE() << "no error";
        } catch (const CompanionCredentialError &e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.description(), "The device keychain is unavailable for Quillmere pairing.");
        }
        EXPECT_EQ(vault.load<Note>()->text, "kept");
    }
}

TEST_F(VaultTest, UndecodableDataFailsWithTheDecoderError)
{
    vault.save(Note{.text = "x", .count = 1});
    CompanionCredentialVault other(Role::host, kVaultWorkspace, "acct-1", store);
    const std::string account = onlyAccount();
    store->update(CompanionCredentialVault::kService, account, R"({"text":"x"})");
    EXPECT_THROW(other.load<Note>(), json::DecodeError);
    store->update(CompanionCredentialVault::kService, account, "not json");
    EXPECT_THROW(other.load<Note>(), json::DecodeError);
    EXPECT_EQ(store->items().begin()->second, "not json") << "the item is left as it was";
}
