#include "platform/keychain/SecretServiceCredentialStore.h"

#include "pairwell/companion/enrollment/CompanionCredentialVault.h"
#include "tests/support/EventWait.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

using namespace pairwell;
using quillmere::platform::SecretServiceCredentialStore;
using Store = CompanionCredentialStore;

namespace {

// A Secret Service secret: (session, parameters, value, content type).
struct Secret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &arg, const Secret &s)
{
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, Secret &s)
{
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

} // namespace

Q_DECLARE_METATYPE(Secret)

namespace {

struct Note
{
    std::string text;
    friend bool operator==(const Note &, const Note &) = default;
};

Note decode(const json::Value &v, const json::Path &p, json::Tag<Note>)
{
    return Note{.text = json::Object(v, p).required<std::string>("text")};
}

json::Value encode(const Note &note)
{
    return {{"text", note.text}};
}

QDBusMessage secretsCall(const QString &path, const QString &interface, const QString &method,
                         const QList<QVariant> &args)
{
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.secrets", path, interface, method);
    call.setArguments(args);
    return QDBusConnection::sessionBus().call(call);
}

QDBusObjectPath defaultCollection()
{
    const QDBusMessage reply = secretsCall("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                                           {QStringLiteral("default")});
    return reply.arguments().value(0).value<QDBusObjectPath>();
}

// test.sh makes the throwaway keyring with this password; gnome-keyring keeps
// the line break that printf sends after it.
constexpr char kKeyringPassword[] = "quillmere\n";

// Unlocking through the Secret Service would prompt; gnome-keyring's own
// interface takes the password directly, which puts the keyring back for the
// tests that follow in the same session.
bool unlockDefaultCollection()
{
    qDBusRegisterMetaType<Secret>();
    const QDBusMessage session =
        secretsCall("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "OpenSession",
                    {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (session.type() != QDBusMessage::ReplyMessage) {
        ADD_FAILURE() << session.errorMessage().toStdString();
        return false;
    }
    const Secret secret{.session = session.arguments().value(1).value<QDBusObjectPath>(),
                        .parameters = {},
                        .value = kKeyringPassword,
                        .contentType = QStringLiteral("text/plain")};
    const QDBusMessage reply = secretsCall(
        "/org/freedesktop/secrets", "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
        "UnlockWithMasterPassword", {QVariant::fromValue(defaultCollection()), QVariant::fromValue(secret)});
    if (reply.type() != QDBusMessage::ReplyMessage)
        ADD_FAILURE() << reply.errorMessage().toStdString();
    return reply.type() == QDBusMessage::ReplyMessage;
}

class SecretServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These tests lock and fill the keyring they find: never the user's own.
        if (qgetenv("QUILLMERE_PRIVATE_KEYRING") != "1")
            GTEST_SKIP() << "needs the private keyring session that test.sh starts";
    }

    std::shared_ptr<SecretServiceCredentialStore> store = std::make_shared<SecretServiceCredentialStore>();
    Uuid workspace = Uuid::generate();
};

template <class F> std::int32_t credentialStatus(F &&f)
{
    try {
        f();
    } catch (const CompanionCredentialError &e) {
        return e.status();
    }
    return Store::kSuccess;
}

} // namespace

TEST_F(SecretServiceTest, VaultRoundTripsThroughTheKeyring)
{
    const CompanionCredentialVault host(CompanionCredentialVault::Role::host, workspace, "acct", store);
    const CompanionCredentialVault device(CompanionCredentialVault::Role::device, workspace, "acct", store);
    EXPECT_FALSE(host.load<Note>().has_value());

    host.save(Note{.text = "first"});
    device.save(Note{.text = "phone"});
    EXPECT_EQ(host.load<Note>(), Note{.text = "first"});
    host.save(Note{.text = "second / \"quoted\" \xE2\x80\x99"});
    EXPECT_EQ(host.load<Note>(), Note{.text = "second / \"quoted\" \xE2\x80\x99"});
    EXPECT_EQ(device.load<Note>(), Note{.text = "phone"}) << "the roles address two items";

    host.remove();
    EXPECT_FALSE(host.load<Note>().has_value());
    EXPECT_NO_THROW(host.remove());
    EXPECT_EQ(device.load<Note>(), Note{.text = "phone"});
    device.remove();
}

TEST_F(SecretServiceTest, AddAndUpdateKeepTheirStatuses)
{
    const std::string account = workspace.text();
    const std::string service(CompanionCredentialVault::kService);
    EXPECT_EQ(store->update(service, account, "x"), Store::kItemNotFound);
    EXPECT_EQ(store->add(service, account, "one"), Store::kSuccess);
    EXPECT_EQ(store->add(service, account, "two"), Store::kDuplicateItem);
    EXPECT_EQ(store->read(service, account).data, "one");
    EXPECT_EQ(store->update(service, account, "three"), Store::kSuccess);
    EXPECT_EQ(store->read(service, account).data, "three");
    EXPECT_EQ(store->remove(service, account), Store::kSuccess);
    EXPECT_EQ(store->read(service, account).status, Store::kItemNotFound);
}

TEST_F(SecretServiceTest, LockedKeyringIsAnErrorNotAPrompt)
{
    const CompanionCredentialVault vault(CompanionCredentialVault::Role::host, workspace, "acct", store);
    vault.save(Note{.text = "kept"});

    const QDBusMessage locked = secretsCall("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
                                            {QVariant::fromValue(QList<QDBusObjectPath>{defaultCollection()})});
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();

    EXPECT_EQ(credentialStatus([&] { vault.load<Note>(); }), Store::kInteractionNotAllowed);
    EXPECT_EQ(credentialStatus([&] { vault.save(Note{.text = "lost"}); }), Store::kInteractionNotAllowed);
    EXPECT_EQ(credentialStatus([&] { vault.remove(); }), Store::kInteractionNotAllowed);

    ASSERT_TRUE(unlockDefaultCollection());
    EXPECT_EQ(vault.load<Note>(), Note{.text = "kept"});
    vault.remove();
}

TEST_F(SecretServiceTest, AbsentSecretServiceIsAnError)
{
    const auto absent = std::make_shared<SecretServiceCredentialStore>(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/quillmere-bus"), QStringLiteral("absent")));
    const CompanionCredentialVault vault(CompanionCredentialVault::Role::device, workspace, "acct", absent);
    EXPECT_EQ(credentialStatus([&] { vault.load<Note>(); }), Store::kNotAvailable);
    EXPECT_EQ(credentialStatus([&] { vault.save(Note{.text = "lost"}); }), Store::kNotAvailable);
    EXPECT_EQ(credentialStatus([&] { vault.remove(); }), Store::kNotAvailable);
}

// A call runs on the keyring's own thread: nothing queued for the main
// thread (a relay reply, a nearby handler, a timer) runs in the middle of a
// session's copy, save and assignment, where it could assign a state computed
// before the save.
TEST_F(SecretServiceTest, NothingOfTheMainThreadRunsDuringACall)
{
    const CompanionCredentialVault vault(CompanionCredentialVault::Role::host, workspace, "acct", store);
    const std::pair<const char *, std::function<void()>> calls[] = {
        {"save", [&] { vault.save(Note{.text = "first"}); }},
        {"update", [&] { vault.save(Note{.text = "second"}); }},
        {"load", [&] { EXPECT_EQ(vault.load<Note>(), Note{.text = "second"}); }},
        {"remove", [&] { vault.remove(); }},
    };
    for (const auto &[name, call] : calls) {
        int ran = 0;
        QTimer::singleShot(0, [&ran] { ++ran; });
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ++ran; }, Qt::QueuedConnection);
        call();
        EXPECT_EQ(ran, 0) << name;
        auto bothRan = [&ran] { return ran == 2; };
        EXPECT_TRUE(quillmere::test::processEventsUntil(bothRan, 5000, std::source_location::current())) << name << ": what waited runs once the call is over";
    }
}
