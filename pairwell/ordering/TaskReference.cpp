#include "pairwell/ordering/TaskReference.h"

#include <memory>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace pairwell::TaskReference {

namespace {

// Three letters, a dash (hyphen-minus, hyphen, non-breaking hyphen, en or em
// dash), 1 to 16 digits, with no letter, number or dash on either side.
// Case-insensitive sets are closed over case in ICU, so "ſ" (long s) counts as
// an "s" and upper-cases to "S".
constexpr char16_t kPattern[] = u"(?i)(?<![\\p{L}\\p{N}\\x{2010}\\x{2011}\\x{2013}\\x{2014}\\-])"
                                u"[a-z]{3}[\\-\\x{2010}\\x{2011}\\x{2013}\\x{2014}][0-9]{1,16}"
                                u"(?![\\p{L}\\p{N}\\x{2010}\\x{2011}\\x{2013}\\x{2014}\\-])";

const icu::RegexPattern &pattern()
{
    static const std::unique_ptr<icu::RegexPattern> compiled = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString(kPattern), parseError, status));
        if (U_FAILURE(status))
            std::abort(); // a fixed pattern that does not compile is a build fault
        return p;
    }();
    return *compiled;
}

} // namespace

std::optional<std::string> normalized(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    // One matcher per thread: making one allocates, and callers run this per list row.
    thread_local std::unique_ptr<icu::RegexMatcher> matcher(pattern().matcher(status));
    if (!matcher)
        return std::nullopt;
    status = U_ZERO_ERROR;
    // Matched in place over the UTF-8 bytes; ill-formed bytes read as U+FFFD.
    UText input = UTEXT_INITIALIZER;
    utext_openUTF8(&input, text.data(), static_cast<int64_t>(text.size()), &status);
    matcher->reset(&input);
    const bool found = U_SUCCESS(status) && matcher->find(status);
    const int64_t start = found ? matcher->start64(status) : 0;
    const int64_t end = found ? matcher->end64(status) : 0;
    static const icu::UnicodeString kNoText;
    matcher->reset(kNoText); // the matcher must not keep pointing into this call's text
    utext_close(&input);
    if (!found || U_FAILURE(status))
        return std::nullopt;

    icu::UnicodeString upper =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data() + start, static_cast<int32_t>(end - start)));
    upper.toUpper(icu::Locale::getRoot());
    // Three letters, then the dash, then the digits (ASCII, unchanged by the mapping).
    const int32_t dash = upper.moveIndex32(0, 3);
    const int32_t digits = upper.moveIndex32(dash, 1);
    std::string letters;
    upper.tempSubString(0, dash).toUTF8String(letters);
    std::string number;
    upper.tempSubString(digits).toUTF8String(number);
    const auto firstNonZero = number.find_first_not_of('0');
    number = firstNonZero == std::string::npos ? "0" : number.substr(firstNonZero);
    if (number.size() < 3)
        number.insert(0, 3 - number.size(), '0');
    return letters + "-" + number;
}

} // namespace pairwell::TaskReference
