#pragma once

// A scripted model endpoint on 127.0.0.1 for the real agents: plain HTTP/1.1
// on a free port, on a thread of its own (the test waits on the service's
// pipe meanwhile), answering in one agent's model protocol (ModelWire.h) and
// keeping every request it receives.
//
// What the agents send is read within bounds: a request head of at most
// 64 KiB, a body of at most 16 MiB with a Content-Length (anything else is
// refused and its connection closed), and the first 2,000 requests kept.

#include "tests/support/ModelWire.h"

#include <QThread>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class QTcpSocket;

namespace quillmere::test {

class ScriptedModelServer : public QThread
{
public:
    explicit ScriptedModelServer(ModelWire wire);
    ~ScriptedModelServer() override;

    // "http://127.0.0.1:<port>".
    std::string url() const;

    // Conversations whose prompt holds `script.marker` follow it from now on.
    void add(ModelScript script);

    // What was received so far, in order.
    std::vector<HttpRequest> requests() const;
    // Requests refused as too large or malformed.
    int refused() const;

protected:
    void run() override;

private:
    void read(QTcpSocket *socket, std::string &buffer);
    // One whole request at the front of `buffer`, taken from it; false while
    // it is still incomplete. Sets `bad` to the status of a refusal.
    bool take(std::string &buffer, HttpRequest &request, int &bad);
    HttpAnswer answer(const HttpRequest &request);

    const ModelWire m_wire;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    quint16 m_port = 0;
    std::vector<ModelScript> m_scripts;
    std::vector<HttpRequest> m_requests;
    int m_serial = 0;
    int m_refused = 0;
};

} // namespace quillmere::test
