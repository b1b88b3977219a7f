#include "platform/keychain/SecretServiceCredentialStore.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <future>
#include <memory>

Q_LOGGING_CATEGORY(lcCompanionKeychain, "quillmere.platform.keychain")

namespace quillmere::platform {

namespace {

using Store = pairwell::CompanionCredentialStore;

QString qString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::int32_t statusOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError:
        return Store::kSuccess;
    case QKeychain::EntryNotFound:
        return Store::kItemNotFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return Store::kInteractionNotAllowed;
    case QKeychain::NoBackendAvailable:
        return Store::kNotAvailable;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        break;
    }
    return Store::kInternal;
}

template <class JobType> std::unique_ptr<JobType> makeJob(std::string_view service, std::string_view account)
{
    auto job = std::make_unique<JobType>(qString(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(qString(account));
    return job;
}

// Runs the job to its end on a local loop. A job that outlives the wait is
// handed to Qt to delete once it finishes: the keyring still holds a pointer
// to it, and freeing it now would let that late answer write into freed memory.
template <class JobType> std::int32_t run(std::unique_ptr<JobType> &job, std::chrono::milliseconds timeout)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        qCWarning(lcCompanionKeychain) << "The keyring did not answer in time.";
        job.release()->setAutoDelete(true);
        return Store::kNotAvailable;
    }
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        qCWarning(lcCompanionKeychain) << "Keyring call failed:" << job->error() << job->errorString();
    return statusOf(job->error());
}

} // namespace

// The thread the keyring's jobs run on, one after another; a caller waits for
// its own without running its event loop. One for the whole process:
// QtKeychain and libsecret keep state bound to the thread that first used
// them. It ends with the application object.
class SecretServiceCredentialStore::Worker
{
public:
    static Worker &instance()
    {
        static Worker *worker = [] {
            auto *made = new Worker;
            qAddPostRoutine([] { delete worker; });
            return made;
        }();
        return *worker;
    }

    template <class F> auto call(F work) -> decltype(work())
    {
        using Result = decltype(work());
        std::promise<Result> done;
        std::future<Result> result = done.get_future();
        QMetaObject::invokeMethod(
            &m_context, [&] { done.set_value(work()); }, Qt::QueuedConnection);
        return result.get();
    }

private:
    Worker()
    {
        m_thread.setObjectName(QStringLiteral("Keyring"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
    }
    ~Worker()
    {
        // The context is the thread's until it ends, and the creator's again after.
        QMetaObject::invokeMethod(
            &m_context, [this] { m_context.moveToThread(m_owner); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QThread *m_owner = QThread::currentThread();
    QThread m_thread;
    QObject m_context;
};

SecretServiceCredentialStore::SecretServiceCredentialStore(QDBusConnection bus, std::chrono::milliseconds timeout)
    : m_bus(std::move(bus)), m_timeout(timeout), m_worker(&Worker::instance())
{
}

// The libsecret calls behind QtKeychain unlock a locked collection, and create
// a missing default collection, by showing a prompt. Asking first keeps every
// call free of prompts.
std::int32_t SecretServiceCredentialStore::availability() const
{
    if (!m_bus.isConnected()) {
        qCWarning(lcCompanionKeychain) << "No D-Bus session bus for the Secret Service.";
        return kNotAvailable;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets/aliases/default",
                                       "org.freedesktop.DBus.Properties", "Get");
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, static_cast<int>(m_timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        qCWarning(lcCompanionKeychain) << "The Secret Service has no default collection:" << reply.errorName();
        return kNotAvailable;
    }
    const QVariant locked = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    if (locked.typeId() != QMetaType::Bool) {
        qCWarning(lcCompanionKeychain) << "The Secret Service answered an unexpected lock state.";
        return kNotAvailable;
    }
    if (locked.toBool()) {
        qCWarning(lcCompanionKeychain) << "The default keyring is locked; not prompting.";
        return kInteractionNotAllowed;
    }
    return kSuccess;
}

Store::ReadResult SecretServiceCredentialStore::readUnchecked(std::string_view service, std::string_view account)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(service, account);
    const std::int32_t status = run(job, m_timeout);
    if (status != kSuccess)
        return {.status = status, .data = std::nullopt};
    const QByteArray data = job->binaryData();
    return {.status = status, .data = std::string(data.constData(), static_cast<std::size_t>(data.size()))};
}

std::int32_t SecretServiceCredentialStore::write(std::string_view service, std::string_view account,
                                                 std::string_view data)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(service, account);
    job->setBinaryData(QByteArray(data.data(), static_cast<qsizetype>(data.size())));
    return run(job, m_timeout);
}

Store::ReadResult SecretServiceCredentialStore::read(std::string_view service, std::string_view account)
{
    return m_worker->call([&]() -> ReadResult {
        if (const std::int32_t status = availability(); status != kSuccess)
            return {.status = status, .data = std::nullopt};
        return readUnchecked(service, account);
    });
}

std::int32_t SecretServiceCredentialStore::update(std::string_view service, std::string_view account,
                                                  std::string_view data)
{
    return m_worker->call([&] {
        if (const std::int32_t status = availability(); status != kSuccess)
            return status;
        // A Secret Service store replaces an item with the same attributes, so
        // "replace only an existing item" is a read followed by a store.
        if (const std::int32_t status = readUnchecked(service, account).status; status != kSuccess)
            return status;
        return write(service, account, data);
    });
}

std::int32_t SecretServiceCredentialStore::add(std::string_view service, std::string_view account,
                                               std::string_view data)
{
    return m_worker->call([&] {
        if (const std::int32_t status = availability(); status != kSuccess)
            return status;
        const std::int32_t existing = readUnchecked(service, account).status;
        if (existing == kSuccess)
            return kDuplicateItem;
        if (existing != kItemNotFound)
            return existing;
        return write(service, account, data);
    });
}

std::int32_t SecretServiceCredentialStore::remove(std::string_view service, std::string_view account)
{
    return m_worker->call([&] {
        if (const std::int32_t status = availability(); status != kSuccess)
            return status;
        auto job = makeJob<QKeychain::DeletePasswordJob>(service, account);
        return run(job, m_timeout);
    });
}

} // namespace quillmere::platform
