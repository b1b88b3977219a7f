#pragma once

#include "pairwell/json/Json.h"
#include "pairwell/text/Unicode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::workspace {

// Typed reads of a request's input object. Every mistake is an
// INVALID_ARGUMENT whose message names the key and what it must hold.
class Input
{
public:
    explicit Input(const pairwell::json::Value &value);

    bool has(std::string_view key) const { return find(key) != nullptr; }
    // Present and JSON null.
    bool isNull(std::string_view key) const;
    const pairwell::json::Value *find(std::string_view key) const;

    std::string text(std::string_view key) const;
    std::optional<std::string> optText(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    std::optional<std::int64_t> optInteger(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> optBoolean(std::string_view key) const;
    std::vector<std::string> textList(std::string_view key) const;
    // One of an enumeration's texts; the refusal lists them all.
    template <pairwell::json::TextEnum E> E choice(std::string_view key) const
    {
        if (const auto value = pairwell::json::valueOf<E>(text(key)))
            return *value;
        std::vector<std::string_view> texts;
        for (const auto &entry : enumTexts(pairwell::json::Tag<E>{}))
            texts.push_back(entry.second);
        mustBeOneOf(key, texts);
    }
    const pairwell::json::Value &array(std::string_view key) const;

    std::optional<std::string> requestKey() const;

private:
    [[noreturn]] static void mustBeOneOf(std::string_view key, const std::vector<std::string_view> &texts);

    const pairwell::json::Value &m_value;
};

// Checks for the texts users type, which the app trims by the same rule.
using pairwell::unicode::trimmed;
std::size_t utf16Length(std::string_view utf8);
void requireLength(std::string_view key, std::string_view value, std::size_t maxUtf16, std::string_view what);

} // namespace quillmere::workspace
