#pragma once

// A word of the line between the app and its workspace service, of one kind
// (an operation's name, an event's name, an error code): both ends spell it
// through the same named constant, so a misspelt one does not compile.

#include <string_view>

namespace pairwell {

// Only the named constants of a kind are its words: text does not turn into
// one by itself, so neither end can send a word under a spelling of its own.
template <class Kind> class WireWord
{
public:
    constexpr explicit WireWord(std::string_view text) : m_text(text) {}
    constexpr std::string_view text() const { return m_text; }
    constexpr operator std::string_view() const { return m_text; }
    friend constexpr bool operator==(WireWord a, WireWord b) { return a.m_text == b.m_text; }
    friend constexpr bool operator==(WireWord a, std::string_view b) { return a.m_text == b; }

private:
    std::string_view m_text; // always a literal: never dangles
};

} // namespace pairwell
