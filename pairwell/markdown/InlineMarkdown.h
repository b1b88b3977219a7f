#pragma once

// The inline Markdown of one line: emphasis, strong emphasis, strikethrough,
// code spans, links, autolinks and backslash escapes. Block syntax (headings,
// list markers, quotes) stays literal and whitespace is kept as written.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pairwell {

struct InlineSpan
{
    enum Style : unsigned { plain = 0, emphasis = 1, strong = 2, strikethrough = 4, code = 8 };

    std::string text;
    unsigned style = plain;
    std::optional<std::string> link; // the address the span opens

    friend bool operator==(const InlineSpan &, const InlineSpan &) = default;
};

// The styled runs of a line, adjacent runs of one look joined; none when the
// text cannot be read (malformed UTF-8), which callers show as it stands.
std::optional<std::vector<InlineSpan>> parseInlineMarkdown(std::string_view text);

// The words of a text without its inline markup, line by line, for a place
// that shows one plain line (a run's summary): "Wrote **a.html**" reads
// "Wrote a.html". A line that cannot be read stays as written.
std::string inlinePlainText(std::string_view text);

} // namespace pairwell
