#pragma once

#include <cstddef>
#include <iterator>
#include <list>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace quillmere::agents {

// How many open rows an adapter keeps: far more than an agent has open at
// once, and each row's text is capped, so what an adapter holds stays a few
// megabytes.
inline constexpr std::size_t kMaxOpenRows = 32;

// How many requests an agent may leave waiting for the user's answer at
// once: far more than one asks in parallel. Past it the oldest is declined,
// as the user would decline it, and its card goes, so an agent that keeps
// asking costs a bounded amount.
inline constexpr std::size_t kMaxPendingRequests = 16;

// What an adapter keeps about each row still open (a tool call waiting for
// its result, a reply still streaming) until the row is done. At most `max`
// rows: past that the oldest is forgotten, so an agent that opens rows and
// never closes them costs a bounded amount however long it runs. A row
// forgotten that way gets no later update.
template <class T> class OpenRows
{
public:
    explicit OpenRows(std::size_t max) : m_max(max) {}

    // The row, made (and the oldest forgotten past the bound) if it is new.
    T &operator[](const std::string &id)
    {
        if (auto found = m_index.find(id); found != m_index.end())
            return found->second->second;
        m_rows.emplace_back(std::piecewise_construct, std::forward_as_tuple(id), std::forward_as_tuple());
        m_index.emplace(id, std::prev(m_rows.end()));
        if (m_rows.size() > m_max) {
            m_index.erase(m_rows.front().first);
            m_rows.pop_front();
        }
        return m_rows.back().second;
    }

    T *find(const std::string &id)
    {
        const auto found = m_index.find(id);
        return found == m_index.end() ? nullptr : &found->second->second;
    }

    // Whether it was there.
    bool erase(const std::string &id)
    {
        const auto found = m_index.find(id);
        if (found == m_index.end())
            return false;
        m_rows.erase(found->second);
        m_index.erase(found);
        return true;
    }

    void clear()
    {
        m_index.clear();
        m_rows.clear();
    }

    std::size_t size() const { return m_rows.size(); }
    // (id, row) pairs, oldest first.
    auto begin() { return m_rows.begin(); }
    auto end() { return m_rows.end(); }

private:
    using Rows = std::list<std::pair<std::string, T>>;
    std::size_t m_max;
    Rows m_rows; // oldest first
    std::unordered_map<std::string, typename Rows::iterator> m_index;
};

} // namespace quillmere::agents
