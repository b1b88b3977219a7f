#pragma once

// Paths as git writes them in a patch's header lines. A path that holds a
// double quote, a backslash, a control character or a byte past ASCII is
// written in double quotes with C escapes ("\t", "\"", "\\", "\303\251");
// any other is written as it is. A path is bytes: what the quoted form
// spells may be no UTF-8 at all.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pairwell {

// The form git writes by default (`core.quotePath` true).
std::string quoteGitPath(std::string_view path);

// The path a whole written form stands for: itself when it does not start
// with a double quote; none for a quoted form that does not read (no
// closing quote, text after it, an escape git does not write).
std::optional<std::string> unquoteGitPath(std::string_view written);

// A quoted path at the start of `text`, read up to its closing quote.
struct QuotedGitPath
{
    std::string path;
    std::size_t length = 0; // of the written form, both quotes included
};
std::optional<QuotedGitPath> readQuotedGitPath(std::string_view text);

} // namespace pairwell
