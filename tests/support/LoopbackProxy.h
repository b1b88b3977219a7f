#pragma once

#include "tests/support/LoopbackListener.h"

#include <mutex>
#include <string>
#include <vector>

namespace quillmere::test {

// An HTTP server on 127.0.0.1 that asks every request for a password and
// keeps each request's head: as a proxy it shows what git would hand one, as
// a remote what git sends a host it knows nothing about.
class LoopbackProxy
{
public:
    std::string address() const { return m_listener.address(); }
    std::vector<std::string> heads()
    {
        std::lock_guard lock(m_mutex);
        return m_heads;
    }

private:
    LoopbackListener::Reply respond(const LoopbackListener::Request &request)
    {
        {
            std::lock_guard lock(m_mutex);
            m_heads.push_back(request.head);
        }
        return {.text = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n",
                .close = false};
    }

    std::mutex m_mutex;
    std::vector<std::string> m_heads;
    // Last: its thread stops before what it answers from is gone.
    LoopbackListener m_listener{[this](const LoopbackListener::Request &r) { return respond(r); }};
};

} // namespace quillmere::test
