#pragma once

// Text measures and Unicode rules of the Markdown and plan code: UTF-16
// lengths, the standard character classes, case mappings, user-perceived
// characters, canonical equivalence and ICU regular expressions. Malformed
// UTF-8 never stops a measure: each bad byte counts as one U+FFFD.

#include "pairwell/text/Unicode.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unicode/uversion.h>
#include <vector>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace pairwell::mdtext {

// Reading UTF-8 and trimming are the text rules every layer shares.
using unicode::CodePoint;
using unicode::codePointAt;
using unicode::codePointBefore;
using unicode::trimmed;
using unicode::trimWhitespace;
using unicode::trimWhitespaceAndNewlines;

std::size_t utf16Length(std::string_view text);

bool isBlank(std::string_view text); // nothing left once whitespace is trimmed
// Any scalar of categories Cc or Cf.
bool containsControl(std::string_view text);

// Full Unicode case mappings of the root locale ("ß" upper-cases to "SS").
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Whether `needle` (lower-case ASCII) occurs in the case-folded text.
bool containsFolded(std::string_view text, std::string_view needle);

// The first `count` user-perceived characters (extended grapheme clusters).
std::string characterPrefix(std::string_view text, std::size_t count);
// The canonical composition, so canonically equivalent texts compare equal.
std::string nfc(std::string_view text);

// An ICU regular expression, compiled once and shared: ICU's own `\s`, `\b`,
// `.`, `$` and inline flags, no multi-line option.
class Regex
{
public:
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(const Regex &) = delete;
    Regex &operator=(const Regex &) = delete;

    bool valid() const { return m_pattern != nullptr; }
    // Whether a match exists anywhere in the text.
    bool search(std::string_view text) const;
    // The groups (0 = whole match) of the first match, or none.
    std::optional<std::vector<std::string>> firstMatch(std::string_view text) const;
    // Every non-overlapping match, left to right.
    std::vector<std::string> allMatches(std::string_view text) const;

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

} // namespace pairwell::mdtext
