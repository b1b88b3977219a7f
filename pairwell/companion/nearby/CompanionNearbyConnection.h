#pragma once

#include "pairwell/Error.h"
#include "pairwell/companion/nearby/CompanionNearbyClock.h"
#include "pairwell/crypto/Crypto.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Json.h"

#include <QAbstractSocket>
#include <QHostAddress>

#include <coroutine>
#include <memory>
#include <optional>
#include <set>

class QTcpSocket;
struct ssl_st;
struct ssl_ctx_st;

namespace pairwell {

class CompanionNearbyIdentity;

// A connection that failed on the network or in the TLS handshake: the
// socket's error as Qt reports it, or the TLS alert (RFC 8446 numbering)
// that one end sent. No sentence of its own: the phone falls back to the relay.
class CompanionNearbyNetworkError : public Error
{
public:
    static CompanionNearbyNetworkError socket(QAbstractSocket::SocketError error);
    static CompanionNearbyNetworkError alert(int alert);

    std::optional<QAbstractSocket::SocketError> socketError() const { return m_socketError; }
    std::optional<int> tlsAlert() const { return m_alert; }
    std::string description() const override;

private:
    CompanionNearbyNetworkError() = default;
    std::optional<QAbstractSocket::SocketError> m_socketError;
    std::optional<int> m_alert;
};

// What every nearby connection of one end shares: mutually authenticated TLS
// 1.3 in which a peer is accepted only by the pin of its own certificate.
struct CompanionNearbyParameters
{
    // The TLS context; open for tests that make a misbehaving peer.
    std::shared_ptr<ssl_ctx_st> context;
    // Listen on, and dial from, 127.0.0.1 only.
    bool loopback = false;
    std::shared_ptr<CompanionNearbyClock> clock;

    // The identity as certificate and key, peer authentication required at
    // both ends, the pin test on the leaf alone in every handshake (no
    // tickets, no session cache), ALPN quillmere-nearby/1.
    static CompanionNearbyParameters make(const CompanionNearbyIdentity &identity, std::set<json::Bytes> peerPins,
                                          bool loopback, std::shared_ptr<CompanionNearbyClock> clock);
};

namespace nearby {
inline constexpr std::string_view kApplicationProtocol = "quillmere-nearby/1";
}

// One TLS connection over a TCP socket on the main event loop: OpenSSL over
// memory buffers, so a handshake never blocks. It decrypts only as many bytes
// as its reader asked for, and the socket reads no further than a small
// buffer, so a peer that floods waits in TCP.
class CompanionNearbyConnection
{
public:
    enum class State { setup, preparing, ready, failed, cancelled };

    // Dials `address`; with loopback the local end is bound to 127.0.0.1.
    CompanionNearbyConnection(QHostAddress address, quint16 port, CompanionNearbyParameters parameters);
    // Serves an accepted socket, which it now owns.
    CompanionNearbyConnection(QTcpSocket *accepted, CompanionNearbyParameters parameters);
    ~CompanionNearbyConnection();
    CompanionNearbyConnection(const CompanionNearbyConnection &) = delete;
    CompanionNearbyConnection &operator=(const CompanionNearbyConnection &) = delete;

    // Connects (when dialling) and runs the handshake.
    void start();
    // Sends close_notify when ready, then aborts the socket. Idempotent; safe
    // at any time.
    void cancel();

    State state() const { return m_state; }
    const std::optional<CompanionNearbyNetworkError> &error() const { return m_error; }
    CompanionNearbyClock &clock() const { return *m_parameters.clock; }
    // The peer's pin: ALPN must be quillmere-nearby/1, and the pin is that of
    // the certificate the pin test accepted, the peer's own, at the clock's
    // current time. A later certificate in the peer's chain proves nothing.
    std::optional<json::Bytes> authenticatedPeerPin() const;

    // Decrypted bytes: asks for `count` in all, gives what has arrived.
    void want(std::size_t count);
    std::size_t buffered() const { return m_inbox.size(); }
    crypto::Bytes take(std::size_t count);
    // No more bytes will come: the peer closed, or the connection ended.
    bool ended() const;

    void write(crypto::ByteView plaintext);
    bool writing() const;

    // Awaited by the one operation in progress; resumed from the event loop
    // after the next change of any kind.
    struct Change
    {
        CompanionNearbyConnection &connection;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { connection.m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    Change changed() { return Change{*this}; }

private:
    CompanionNearbyConnection(QTcpSocket *socket, CompanionNearbyParameters parameters, bool client);
    void connectSocket();
    void handshake();
    void decrypt();
    void feed();
    void flush();
    void fail(CompanionNearbyNetworkError error);
    void failTls();
    void notify();
    static void info(const ssl_st *ssl, int where, int value);

    CompanionNearbyParameters m_parameters;
    QTcpSocket *m_socket;
    std::unique_ptr<ssl_st, void (*)(ssl_st *)> m_ssl;
    bool m_client;
    std::optional<QHostAddress> m_address;
    quint16 m_port = 0;
    State m_state = State::setup;
    std::optional<CompanionNearbyNetworkError> m_error;
    std::optional<int> m_lastAlert;
    bool m_peerClosed = false;
    crypto::Bytes m_inbox;
    std::size_t m_wanted = 0;
    std::coroutine_handle<> m_waiter;
};

} // namespace pairwell
