#pragma once

// A local model server for tests: the OpenAI-compatible chat-completions
// protocol on 127.0.0.1, answering from a script in order.

#include "pairwell/json/Json.h"

#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace quillmere::test {

class FakeModelServer : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        // Held until `release()`: a slow answer.
        bool held = false;
    };
    struct Request
    {
        QByteArray method;
        QByteArray path;
        pairwell::json::Value body;
    };

    explicit FakeModelServer(QObject *parent = nullptr);

    // "http://127.0.0.1:<port>/v1".
    QUrl base() const;

    // The models the listing names; empty lists none.
    std::vector<std::string> models{"fake-model"};
    // While loading, every request is answered 503 as a loading server does.
    bool loading = false;

    // A chat answer whose message content is `content` written as JSON.
    void answer(const pairwell::json::Value &content);
    // A chat answer whose message content is this text exactly.
    void answerContent(const std::string &content);
    void answerRaw(int status, QByteArray body, bool held = false);
    void release();

    const std::vector<Request> &chatRequests() const { return m_chats; }
    // When each models listing (a probe) was asked for.
    const std::vector<std::chrono::steady_clock::time_point> &listings() const { return m_listings; }
    // Chat requests whose client went away before an answer was written.
    int abandoned() const { return m_abandoned; }
    int waiting() const { return int(m_held.size()); }

private:
    void serve(QTcpSocket *socket);
    void respond(QTcpSocket *socket, int status, const QByteArray &body);

    QTcpServer m_server;
    std::deque<Answer> m_script;
    std::vector<Request> m_chats;
    std::vector<std::chrono::steady_clock::time_point> m_listings;
    std::vector<std::pair<QTcpSocket *, Answer>> m_held;
    int m_abandoned = 0;
};

} // namespace quillmere::test
