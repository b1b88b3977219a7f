#pragma once

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmere::agents::test {

// A recorded exchange from tests/fixtures/agents: "> " lines went to the
// agent, "< " lines came from it.
struct Transcript
{
    std::vector<std::string> sent;
    std::vector<std::string> received;
    std::string receivedBytes() const
    {
        std::string bytes;
        for (const auto &line : received)
            bytes += line + "\n";
        return bytes;
    }
};

inline Transcript loadTranscript(const std::string &name)
{
    std::ifstream in(std::string(QUILLMERE_AGENT_FIXTURES) + "/" + name);
    if (!in)
        throw std::runtime_error("missing fixture " + name);
    Transcript t;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("> ", 0) == 0)
            t.sent.push_back(line.substr(2));
        else if (line.rfind("< ", 0) == 0)
            t.received.push_back(line.substr(2));
    }
    return t;
}

} // namespace quillmere::agents::test
