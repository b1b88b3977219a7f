#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quillmere::workspace {

// A run's agent.log: what the agent wrote on stderr, 0600, never larger than
// its cap. When an append would pass the cap the file keeps only its newest
// part, so the end of a long run is never the part that is lost.
class AgentLog
{
public:
    static constexpr std::uintmax_t kDefaultCap = 10 * 1024 * 1024;

    explicit AgentLog(std::filesystem::path path, std::uintmax_t cap = kDefaultCap);
    ~AgentLog();
    AgentLog(const AgentLog &) = delete;
    AgentLog &operator=(const AgentLog &) = delete;

    void append(std::string_view bytes);
    const std::filesystem::path &path() const { return m_path; }

private:
    void open();
    void keepNewest(std::string_view incoming);

    std::filesystem::path m_path;
    std::uintmax_t m_cap;
    std::uintmax_t m_size = 0;
    int m_fd = -1;
};

} // namespace quillmere::workspace
