#include "pairwell/companion/nearby/CompanionNearbyConnection.h"

#include "pairwell/companion/nearby/CompanionNearbyIdentity.h"
#include "pairwell/crypto/OpenSslHandles.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace pairwell {

namespace {

constexpr std::size_t kChunk = 16384;
// The socket reads at most this much ahead of the TLS engine.
constexpr qint64 kSocketBuffer = 65536;
// The ALPN list as the handshake carries it: one length byte, then the name.
constexpr unsigned char kAlpnWire[] = "\x12quillmere-nearby/1";
static_assert(sizeof kAlpnWire - 1 == 1 + nearby::kApplicationProtocol.size());

// The pin test's own copy of the admitted pins, owned by the TLS context.
struct PinTest
{
    std::set<json::Bytes> pins;
    std::shared_ptr<CompanionNearbyClock> clock;
};

void freePinTest(void *, void *pointer, CRYPTO_EX_DATA *, int, long, void *)
{
    delete static_cast<PinTest *>(pointer);
}

int pinTestIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &freePinTest);
    return index;
}

// Takes the leaf alone, the certificate whose key the handshake proves, and
// never evaluates a chain: trust rests on the pin.
int verifyPin(X509_STORE_CTX *store, void *argument)
{
    const auto *test = static_cast<const PinTest *>(argument);
    const auto pin = CompanionNearbyIdentity::certificatePin(X509_STORE_CTX_get0_cert(store), test->clock->now());
    if (pin && test->pins.contains(*pin))
        return 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
}

// The server selects the protocol only when the client offered it; without
// it the handshake goes on and the connection has no authenticated pin.
int selectProtocol(SSL *, const unsigned char **out, unsigned char *outLength, const unsigned char *offered,
                   unsigned int offeredLength, void *)
{
    unsigned char *chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outLength, kAlpnWire, sizeof kAlpnWire - 1, offered, offeredLength)
        != OPENSSL_NPN_NEGOTIATED)
        return SSL_TLSEXT_ERR_NOACK;
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

void require(bool ok, const char *what)
{
    if (!ok) {
        ERR_clear_error();
        throw crypto::CryptoError(crypto::CryptoError::Code::Internal, what);
    }
}

} // namespace

CompanionNearbyNetworkError CompanionNearbyNetworkError::socket(QAbstractSocket::SocketError error)
{
    CompanionNearbyNetworkError e;
    e.m_socketError = error;
    return e;
}

CompanionNearbyNetworkError CompanionNearbyNetworkError::alert(int alert)
{
    CompanionNearbyNetworkError e;
    e.m_alert = alert;
    return e;
}

std::string CompanionNearbyNetworkError::description() const
{
    if (m_alert)
        return "The nearby connection failed (TLS alert " + std::to_string(*m_alert) + ").";
    return "The nearby connection failed (socket error " + std::to_string(static_cast<int>(*m_socketError)) + ").";
}

CompanionNearbyParameters CompanionNearbyParameters::make(const CompanionNearbyIdentity &identity,
                                                          std::set<json::Bytes> peerPins, bool loopback,
                                                          std::shared_ptr<CompanionNearbyClock> clock)
{
    crypto::SslContext context{SSL_CTX_new(TLS_method())};
    require(context && SSL_CTX_set_min_proto_version(context.get(), TLS1_3_VERSION) == 1, "SSL_CTX_new");
    require(SSL_CTX_use_certificate(context.get(), identity.certificate()) == 1
                && SSL_CTX_use_PrivateKey(context.get(), identity.privateKey()) == 1
                && SSL_CTX_check_private_key(context.get()) == 1,
            "SSL_CTX_use_certificate");
    auto test = std::make_unique<PinTest>(PinTest{.pins = std::move(peerPins), .clock = clock});
    require(SSL_CTX_set_ex_data(context.get(), pinTestIndex(), test.get()) == 1, "SSL_CTX_set_ex_data");
    SSL_CTX_set_cert_verify_callback(context.get(), &verifyPin, test.release());
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    // No resumption: the pin test runs in every handshake.
    require(SSL_CTX_set_num_tickets(context.get(), 0) == 1, "SSL_CTX_set_num_tickets");
    SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context.get(), SSL_OP_NO_TICKET);
    // Zero is success here.
    require(SSL_CTX_set_alpn_protos(context.get(), kAlpnWire, sizeof kAlpnWire - 1) == 0, "SSL_CTX_set_alpn_protos");
    SSL_CTX_set_alpn_select_cb(context.get(), &selectProtocol, nullptr);
    return {.context = std::shared_ptr<SSL_CTX>(context.release(), SSL_CTX_free),
            .loopback = loopback,
            .clock = std::move(clock)};
}

CompanionNearbyConnection::CompanionNearbyConnection(QHostAddress address, quint16 port,
                                                     CompanionNearbyParameters parameters)
    : CompanionNearbyConnection(new QTcpSocket, std::move(parameters), true)
{
    m_address = std::move(address);
    m_port = port;
}

CompanionNearbyConnection::CompanionNearbyConnection(QTcpSocket *accepted, CompanionNearbyParameters parameters)
    : CompanionNearbyConnection(accepted, std::move(parameters), false)
{
}

CompanionNearbyConnection::CompanionNearbyConnection(QTcpSocket *socket, CompanionNearbyParameters parameters,
                                                     bool client)
    : m_parameters(std::move(parameters)), m_socket(socket), m_ssl(SSL_new(m_parameters.context.get()), SSL_free),
      m_client(client)
{
    m_socket->setParent(nullptr);
    m_socket->setReadBufferSize(kSocketBuffer);
    BIO *input = BIO_new(BIO_s_mem());
    BIO *output = BIO_new(BIO_s_mem());
    if (!m_ssl || !input || !output) {
        BIO_free(input);
        BIO_free(output);
        m_socket->abort();
        m_socket->deleteLater();
        require(false, "SSL_new");
    }
    SSL_set_bio(m_ssl.get(), input, output);
    SSL_set_app_data(m_ssl.get(), this);
    SSL_set_info_callback(m_ssl.get(), &CompanionNearbyConnection::info);
    if (m_client)
        SSL_set_connect_state(m_ssl.get());
    else
        SSL_set_accept_state(m_ssl.get());
    connectSocket();
}

CompanionNearbyConnection::~CompanionNearbyConnection()
{
    m_socket->disconnect();
    m_socket->abort();
    m_socket->deleteLater();
}

void CompanionNearbyConnection::connectSocket()
{
    QObject::connect(m_socket, &QTcpSocket::connected, m_socket, [this] {
        if (m_state == State::preparing)
            handshake();
    });
    QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] {
        if (m_state == State::preparing && m_socket->state() == QAbstractSocket::ConnectedState)
            handshake();
        else if (m_state == State::ready)
            decrypt();
    });
    QObject::connect(m_socket, &QTcpSocket::bytesWritten, m_socket, [this] { notify(); });
    QObject::connect(m_socket, &QTcpSocket::disconnected, m_socket, [this] {
        m_peerClosed = true;
        if (m_state == State::ready)
            decrypt();
        else if (m_state == State::preparing)
            fail(CompanionNearbyNetworkError::socket(QAbstractSocket::RemoteHostClosedError));
        notify();
    });
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, m_socket, [this](QAbstractSocket::SocketError error) {
        if (m_state == State::preparing)
            fail(CompanionNearbyNetworkError::socket(error));
        else if (m_state == State::ready && !m_error) {
            // A peer that closes is no error (a short read says so); bytes
            // still buffered stay readable, and what is missing fails with this.
            if (error != QAbstractSocket::RemoteHostClosedError)
                m_error = CompanionNearbyNetworkError::socket(error);
            m_peerClosed = true;
            notify();
        }
    });
}

void CompanionNearbyConnection::start()
{
    if (m_state != State::setup)
        return;
    m_state = State::preparing;
    if (!m_client) {
        handshake();
        return;
    }
    if (m_parameters.loopback && !m_socket->bind(QHostAddress(QHostAddress::LocalHost), 0)) {
        fail(CompanionNearbyNetworkError::socket(m_socket->error()));
        return;
    }
    m_socket->connectToHost(*m_address, m_port);
}

void CompanionNearbyConnection::cancel()
{
    if (m_state == State::cancelled || m_state == State::failed)
        return;
    if (m_state == State::ready) {
        SSL_shutdown(m_ssl.get());
        flush();
        m_socket->flush();
    }
    m_state = State::cancelled;
    m_socket->abort();
    notify();
}

std::optional<json::Bytes> CompanionNearbyConnection::authenticatedPeerPin() const
{
    if (m_state != State::ready)
        return std::nullopt;
    const unsigned char *protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(m_ssl.get(), &protocol, &length);
    if (!protocol || std::string_view(reinterpret_cast<const char *>(protocol), length) != nearby::kApplicationProtocol)
        return std::nullopt;
    return CompanionNearbyIdentity::certificatePin(SSL_get0_peer_certificate(m_ssl.get()), m_parameters.clock->now());
}

void CompanionNearbyConnection::want(std::size_t count)
{
    m_wanted = count;
    if (m_state == State::ready)
        decrypt();
}

crypto::Bytes CompanionNearbyConnection::take(std::size_t count)
{
    count = std::min(count, m_inbox.size());
    crypto::Bytes out(m_inbox.begin(), m_inbox.begin() + static_cast<std::ptrdiff_t>(count));
    m_inbox.erase(m_inbox.begin(), m_inbox.begin() + static_cast<std::ptrdiff_t>(count));
    m_wanted -= std::min(m_wanted, count);
    return out;
}

bool CompanionNearbyConnection::ended() const
{
    return m_state == State::failed || m_state == State::cancelled || m_peerClosed;
}

void CompanionNearbyConnection::write(crypto::ByteView plaintext)
{
    if (m_state != State::ready || plaintext.empty())
        return;
    if (SSL_write(m_ssl.get(), plaintext.data(), static_cast<int>(plaintext.size())) <= 0) {
        failTls();
        return;
    }
    flush();
}

bool CompanionNearbyConnection::writing() const
{
    return m_state == State::ready && (m_socket->bytesToWrite() > 0 || BIO_ctrl_pending(SSL_get_wbio(m_ssl.get())) > 0);
}

void CompanionNearbyConnection::handshake()
{
    for (;;) {
        feed();
        const int result = SSL_do_handshake(m_ssl.get());
        flush();
        if (result == 1) {
            m_state = State::ready;
            notify();
            decrypt(); // application data may have come with the last flight
            return;
        }
        if (SSL_get_error(m_ssl.get(), result) != SSL_ERROR_WANT_READ) {
            failTls();
            return;
        }
        if (m_socket->bytesAvailable() == 0) {
            if (m_peerClosed)
                fail(CompanionNearbyNetworkError::socket(QAbstractSocket::RemoteHostClosedError));
            return;
        }
    }
}

void CompanionNearbyConnection::decrypt()
{
    std::uint8_t chunk[kChunk];
    while (m_state == State::ready && m_inbox.size() < m_wanted) {
        const std::size_t room = std::min(kChunk, m_wanted - m_inbox.size());
        const int n = SSL_read(m_ssl.get(), chunk, static_cast<int>(room));
        if (n > 0) {
            m_inbox.insert(m_inbox.end(), chunk, chunk + n);
            continue;
        }
        const int error = SSL_get_error(m_ssl.get(), n);
        if (error == SSL_ERROR_WANT_READ && m_socket->bytesAvailable() > 0) {
            feed();
            continue;
        }
        if (error == SSL_ERROR_ZERO_RETURN)
            m_peerClosed = true;
        else if (error != SSL_ERROR_WANT_READ) {
            failTls();
            return;
        }
        break;
    }
    flush();
    notify();
}

void CompanionNearbyConnection::feed()
{
    BIO *input = SSL_get_rbio(m_ssl.get());
    char chunk[kChunk];
    qint64 n = 0;
    while ((n = m_socket->read(chunk, sizeof chunk)) > 0)
        BIO_write(input, chunk, static_cast<int>(n));
}

void CompanionNearbyConnection::flush()
{
    BIO *output = SSL_get_wbio(m_ssl.get());
    char chunk[kChunk];
    int n = 0;
    while ((n = BIO_read(output, chunk, sizeof chunk)) > 0)
        m_socket->write(chunk, n);
}

void CompanionNearbyConnection::fail(CompanionNearbyNetworkError error)
{
    if (m_state == State::failed || m_state == State::cancelled)
        return;
    m_error = std::move(error);
    m_state = State::failed;
    m_socket->flush();
    m_socket->abort();
    notify();
}

// The alert is the one this end sent or received, whichever came last; a
// failure without one counts as handshake_failure.
void CompanionNearbyConnection::failTls()
{
    ERR_clear_error();
    flush();
    fail(CompanionNearbyNetworkError::alert(m_lastAlert.value_or(SSL_AD_HANDSHAKE_FAILURE)));
}

void CompanionNearbyConnection::info(const SSL *ssl, int where, int value)
{
    if (!(where & SSL_CB_ALERT))
        return;
    auto *self = static_cast<CompanionNearbyConnection *>(SSL_get_app_data(ssl));
    const int description = value & 0xFF;
    if (self && description != SSL_AD_CLOSE_NOTIFY)
        self->m_lastAlert = description;
}

// Resumed from the event loop, never inside a socket's signal: the waiting
// operation may end the exchange and release this connection.
void CompanionNearbyConnection::notify()
{
    if (!m_waiter)
        return;
    QTimer::singleShot(0, [handle = std::exchange(m_waiter, nullptr)] { handle.resume(); });
}

} // namespace pairwell
