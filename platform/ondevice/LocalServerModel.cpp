#include "platform/ondevice/LocalServerModel.h"

#include "platform/ondevice/LocalServerReply.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <qcoro/qcorosignal.h>

namespace quillmere::ondevice {

namespace json = pairwell::json;

namespace {

QUrl endpoint(QUrl base, const QString &name)
{
    QString path = base.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    base.setPath(path + u'/' + name);
    return base;
}

QNetworkRequest jsonRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Never follow a redirect away from this computer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

int statusOf(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Stops a reply that grows past the reply limit, so a server that streams
// without end cannot fill memory.
void capReply(QNetworkReply *reply, bool &tooLarge)
{
    reply->setReadBufferSize(0);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64 total) {
        if (received > qint64(kMaxReplyBytes) || total > qint64(kMaxReplyBytes)) {
            tooLarge = true;
            reply->abort();
        }
    });
}

class TookTooLongError : public pairwell::Error
{
public:
    std::string description() const override { return "The on-device model took too long to answer. Try again."; }
};

} // namespace

// Lists the server's models on the probe thread.
class LocalServerProbe : public QObject
{
public:
    LocalServerProbe(LocalServerModel *model, QUrl url, std::chrono::milliseconds limit)
        : m_model(model), m_url(std::move(url)), m_limit(limit)
    {
    }

    void probe()
    {
        if (!m_network) {
            m_network = new QNetworkAccessManager(this);
            m_network->setProxy(QNetworkProxy::NoProxy);
        }
        QNetworkRequest request = jsonRequest(m_url);
        request.setTransferTimeout(int(m_limit.count()));
        QNetworkReply *reply = m_network->get(request);
        auto tooLarge = std::make_shared<bool>(false);
        capReply(reply, *tooLarge);
        connect(reply, &QNetworkReply::finished, this, [this, reply, tooLarge] {
            reply->deleteLater();
            Availability availability = Availability::notEligible;
            std::optional<std::string> listed;
            const int status = statusOf(reply);
            if (status == 503) {
                // The server is up and still loading its model.
                availability = Availability::notReady;
            } else if (!*tooLarge && reply->error() == QNetworkReply::NoError && status == 200) {
                const QByteArray body = reply->readAll();
                listed = firstListedModel(std::string_view(body.constData(), std::size_t(body.size())));
                if (listed)
                    availability = Availability::available;
            }
            m_model->takeProbe(availability, std::move(listed));
        });
    }

private:
    LocalServerModel *m_model;
    QUrl m_url;
    std::chrono::milliseconds m_limit;
    QNetworkAccessManager *m_network = nullptr;
};

namespace {

class LocalServerSession : public OnDeviceSession
{
public:
    LocalServerSession(LocalServerModel *model, std::string instructions)
        : m_model(model), m_instructions(std::move(instructions))
    {
    }
    ~LocalServerSession() override { cancel(); }

    QCoro::Task<json::Value> respond(std::string prompt, GenerationSchema schema) override
    {
        if (m_cancelled)
            throw CancelledError();
        QPointer<LocalServerModel> model = m_model;
        if (!model)
            throw CancelledError();
        if (const auto reason = unavailableReason(model->availability()))
            throw UnavailableError(*reason);
        const std::optional<std::string> name = model->modelName();
        if (!name)
            throw UnavailableError(*unavailableReason(Availability::notEligible));

        const std::string body = chatRequestBody(*name, m_instructions, prompt, schema);
        QNetworkReply *reply = model->network().post(jsonRequest(endpoint(model->base(), QStringLiteral("chat/completions"))),
                                                     QByteArray(body.data(), qsizetype(body.size())));
        m_reply = reply;
        bool tooLarge = false;
        bool timedOut = false;
        capReply(reply, tooLarge);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, reply, [reply, &timedOut] {
            timedOut = true;
            reply->abort();
        });
        limit.start(model->requestLimit());
        if (!reply->isFinished())
            co_await qCoro(reply, &QNetworkReply::finished);
        limit.stop();
        m_reply = nullptr;
        reply->deleteLater();

        if (m_cancelled)
            throw CancelledError();
        if (timedOut)
            throw TookTooLongError();
        if (tooLarge)
            throw ModelFailedError();
        const int status = statusOf(reply);
        if (status == 503)
            throw UnavailableError(*unavailableReason(Availability::notReady));
        if (status == 0)
            throw UnavailableError(*unavailableReason(Availability::notEligible));
        if (reply->error() != QNetworkReply::NoError || status != 200)
            throw ModelFailedError();
        const QByteArray answer = reply->readAll();
        co_return decodeChatReply(std::string_view(answer.constData(), std::size_t(answer.size())), schema);
    }

    void cancel() override
    {
        m_cancelled = true;
        if (m_reply)
            m_reply->abort();
    }

private:
    QPointer<LocalServerModel> m_model;
    std::string m_instructions;
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
};

} // namespace

bool isLoopbackAddress(const QUrl &address)
{
    if (!address.isValid() || address.scheme() != QLatin1String("http") || !address.userInfo().isEmpty())
        return false;
    const QString host = address.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress ip(host);
    return !ip.isNull() && ip.isLoopback();
}

std::unique_ptr<OnDeviceModel> makeConfiguredModel()
{
    const QUrl base(qEnvironmentVariable("QUILLMERE_ONDEVICE_URL").trimmed(), QUrl::StrictMode);
    if (!isLoopbackAddress(base))
        return std::make_unique<UnavailableOnDeviceModel>();
    const QString model = qEnvironmentVariable("QUILLMERE_ONDEVICE_MODEL").trimmed();
    return std::make_unique<LocalServerModel>(
        base, model.isEmpty() ? std::nullopt : std::optional(model.toStdString()));
}

LocalServerModel::LocalServerModel(QUrl base, std::optional<std::string> model, QObject *parent)
    : LocalServerModel(std::move(base), std::move(model), Limits{}, parent)
{
}

LocalServerModel::LocalServerModel(QUrl base, std::optional<std::string> model, Limits limits, QObject *parent)
    : QObject(parent), m_base(std::move(base)), m_model(std::move(model)), m_limits(limits),
      m_network(new QNetworkAccessManager(this)), m_probeThread(new QThread(this)), m_probe(nullptr)
{
    // Straight to the server on this computer, never through a proxy that
    // the environment names: the task texts stay here.
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_probeThread->setObjectName(QStringLiteral("on-device probe"));
    auto *probe = new LocalServerProbe(this, endpoint(m_base, QStringLiteral("models")), m_limits.probeLimit);
    probe->moveToThread(m_probeThread);
    connect(m_probeThread, &QThread::finished, probe, &QObject::deleteLater);
    m_probe = probe;
    m_probeThread->start();
    requestProbe();
}

LocalServerModel::~LocalServerModel()
{
    m_probeThread->quit();
    m_probeThread->wait();
}

Availability LocalServerModel::availability() const
{
    requestProbe();
    const std::lock_guard lock(m_mutex);
    return m_availability;
}

std::optional<std::string> LocalServerModel::modelName() const
{
    if (m_model)
        return m_model;
    const std::lock_guard lock(m_mutex);
    return m_listed;
}

void LocalServerModel::requestProbe() const
{
    {
        const std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        if (m_probing || (m_lastProbe && now - *m_lastProbe < m_limits.probeInterval))
            return;
        m_probing = true;
        m_lastProbe = now;
    }
    auto *probe = static_cast<LocalServerProbe *>(m_probe);
    QMetaObject::invokeMethod(probe, [probe] { probe->probe(); }, Qt::QueuedConnection);
}

void LocalServerModel::takeProbe(Availability availability, std::optional<std::string> listed)
{
    bool changed = false;
    {
        const std::lock_guard lock(m_mutex);
        changed = m_availability != availability;
        m_availability = availability;
        m_listed = std::move(listed);
        m_probing = false;
        m_lastProbe = std::chrono::steady_clock::now();
    }
    QMetaObject::invokeMethod(
        this,
        [this, changed] {
            if (changed)
                emit availabilityChanged();
            emit probed();
        },
        Qt::QueuedConnection);
}

void LocalServerModel::onAvailabilityChanged(QObject *context, std::function<void()> changed)
{
    connect(this, &LocalServerModel::availabilityChanged, context, std::move(changed));
}

std::unique_ptr<OnDeviceSession> LocalServerModel::makeSession(std::string instructions)
{
    return std::make_unique<LocalServerSession>(this, std::move(instructions));
}

} // namespace quillmere::ondevice

#include "moc_LocalServerModel.cpp"
