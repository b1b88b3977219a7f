#pragma once

#include "platform/ondevice/OnDeviceModel.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QNetworkAccessManager;
class QThread;

namespace quillmere::ondevice {

// Whether a server address names this computer by a loopback address: the
// task texts sent to the model never leave it, and no other account can be
// reached by a name that resolves elsewhere.
bool isLoopbackAddress(const QUrl &address);

// The model this process uses: a local server when QUILLMERE_ONDEVICE_URL
// names one on a loopback address (QUILLMERE_ONDEVICE_MODEL picks the model,
// else the first the server lists), otherwise none. There is no default
// address: on a shared computer another account could listen on a well-known
// port and receive the task texts.
std::unique_ptr<OnDeviceModel> makeConfiguredModel();

// A local model server speaking the OpenAI-compatible chat-completions
// protocol (llama.cpp's server, Ollama). Availability is read from a state
// that a probe of the model listing keeps fresh on a thread of its own, at
// most every `probeInterval`, so asking it on every draw costs nothing.
class LocalServerModel : public QObject, public OnDeviceModel
{
    Q_OBJECT

public:
    struct Limits
    {
        std::chrono::milliseconds requestLimit = std::chrono::minutes(2);
        std::chrono::milliseconds probeInterval = std::chrono::seconds(5);
        std::chrono::milliseconds probeLimit = std::chrono::seconds(3);
    };

    // `base` ends before "/chat/completions" and "/models", as in
    // "http://127.0.0.1:11434/v1". The first probe starts at once.
    LocalServerModel(QUrl base, std::optional<std::string> model, Limits limits, QObject *parent = nullptr);
    LocalServerModel(QUrl base, std::optional<std::string> model, QObject *parent = nullptr);
    ~LocalServerModel() override;

    Availability availability() const override;
    std::unique_ptr<OnDeviceSession> makeSession(std::string instructions) override;

    const QUrl &base() const { return m_base; }
    std::chrono::milliseconds requestLimit() const { return m_limits.requestLimit; }
    QNetworkAccessManager &network() { return *m_network; }
    // The model requests name: the configured one, else the listed one.
    std::optional<std::string> modelName() const;

    void onAvailabilityChanged(QObject *context, std::function<void()> changed) override;

signals:
    // A probe ended (on the thread of this object).
    void probed();
    // A probe found another state than the one kept before it.
    void availabilityChanged();

private:
    friend class LocalServerProbe;
    void requestProbe() const;
    void takeProbe(Availability availability, std::optional<std::string> listed);

    QUrl m_base;
    std::optional<std::string> m_model;
    Limits m_limits;
    QNetworkAccessManager *m_network;
    QThread *m_probeThread;
    QObject *m_probe;

    mutable std::mutex m_mutex;
    Availability m_availability = Availability::notEligible;
    std::optional<std::string> m_listed;
    mutable std::optional<std::chrono::steady_clock::time_point> m_lastProbe;
    mutable bool m_probing = false;
};

} // namespace quillmere::ondevice
