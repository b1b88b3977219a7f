#pragma once

#include "tests/support/LoopbackListener.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::test {

// GitHub's REST API on 127.0.0.1, for the tests of the draft pull request.
// Lists answer `pulls`; a create answers `created`.
class FakeGitHub
{
public:
    using Request = LoopbackListener::Request;

    std::string url() const { return m_listener.address(); }
    void answer(std::string pulls, std::string created)
    {
        std::lock_guard lock(m_mutex);
        m_pulls = std::move(pulls);
        m_created = std::move(created);
    }
    std::vector<Request> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    LoopbackListener::Reply respond(const Request &request)
    {
        std::string reply;
        int status = 200;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            if (request.head.starts_with("POST")) {
                status = 201;
                reply = m_created;
            } else {
                reply = m_pulls;
            }
        }
        return {.text = "HTTP/1.1 " + std::to_string(status)
                        + " OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                        + std::to_string(reply.size()) + "\r\n\r\n" + reply,
                .close = true};
    }

    std::mutex m_mutex;
    std::string m_pulls = "[]";
    std::string m_created;
    std::vector<Request> m_requests;
    // Last: its thread stops before what it answers from is gone.
    LoopbackListener m_listener{[this](const Request &r) { return respond(r); }};
};

} // namespace quillmere::test
