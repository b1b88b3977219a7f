#include "pairwell/markdown/MarkdownText.h"

#include "pairwell/text/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace pairwell::mdtext {

namespace {

icu::UnicodeString toUnicode(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString &text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint c = codePointAt(text, i);
        units += c.value >= 0x10000 ? 2 : 1;
        i += c.size;
    }
    return units;
}

bool isBlank(std::string_view text)
{
    return trimWhitespace(text).empty();
}

bool containsControl(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint c = codePointAt(text, i);
        if (unicode::isControl(c.value))
            return true;
        i += c.size;
    }
    return false;
}

std::string lowercased(std::string_view text)
{
    return toUtf8(toUnicode(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text)
{
    return toUtf8(toUnicode(text).toUpper(icu::Locale::getRoot()));
}

bool containsFolded(std::string_view text, std::string_view needle)
{
    return toUnicode(text).foldCase().indexOf(toUnicode(needle)) >= 0;
}

std::string characterPrefix(std::string_view text, std::size_t count)
{
    if (text.size() <= count)
        return std::string(text); // never more characters than bytes
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString unicode = toUnicode(text);
    if (U_FAILURE(status) || !characters)
        return toUtf8(unicode.tempSubString(0, static_cast<std::int32_t>(count)));
    characters->setText(unicode);
    std::int32_t end = characters->first();
    for (std::size_t taken = 0; taken < count; ++taken) {
        const std::int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE)
            break;
        end = next;
    }
    return toUtf8(unicode.tempSubString(0, end));
}

std::string nfc(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    const icu::UnicodeString normalized = normalizer->normalize(toUnicode(text), status);
    return U_FAILURE(status) ? std::string(text) : toUtf8(normalized);
}

Regex::Regex(std::string_view pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError error{};
    m_pattern.reset(icu::RegexPattern::compile(toUnicode(pattern), 0, error, status));
    if (U_FAILURE(status))
        m_pattern.reset();
}

Regex::~Regex() = default;

bool Regex::search(std::string_view text) const
{
    if (!m_pattern)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toUnicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    return U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status);
}

std::optional<std::vector<std::string>> Regex::firstMatch(std::string_view text) const
{
    if (!m_pattern)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toUnicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
        return std::nullopt;
    std::vector<std::string> groups;
    for (std::int32_t g = 0; g <= matcher->groupCount(); ++g)
        groups.push_back(toUtf8(matcher->group(g, status)));
    if (U_FAILURE(status))
        return std::nullopt;
    return groups;
}

std::vector<std::string> Regex::allMatches(std::string_view text) const
{
    std::vector<std::string> out;
    if (!m_pattern)
        return out;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = toUnicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    while (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status))
        out.push_back(toUtf8(matcher->group(status)));
    return out;
}

} // namespace pairwell::mdtext
