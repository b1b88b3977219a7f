#include "pairwell/taskviews/GitPath.h"

#include <algorithm>

namespace pairwell {

namespace {

// The escapes that stand for one letter, as git writes and reads them.
constexpr std::string_view kLetters = "abtnvfr\"\\";
constexpr std::string_view kBytes = "\a\b\t\n\v\f\r\"\\";

bool needsQuotes(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\' || c >= 0x7F;
}

} // namespace

std::string quoteGitPath(std::string_view path)
{
    const auto plain = [](char c) { return !needsQuotes(static_cast<unsigned char>(c)); };
    if (std::all_of(path.begin(), path.end(), plain))
        return std::string(path);
    std::string out;
    out.reserve(path.size() + 2);
    out += '"';
    for (auto it = path.begin(); it != path.end();) {
        // A run of bytes written as they are goes in at once.
        const auto run = std::find_if_not(it, path.end(), plain);
        out.append(it, run);
        if (run == path.end())
            break;
        const char c = *run;
        const auto u = static_cast<unsigned char>(c);
        if (const std::size_t k = kBytes.find(c); k != std::string_view::npos) {
            out += '\\';
            out += kLetters[k];
        } else {
            const char octal[] = {'\\', char('0' + (u >> 6)), char('0' + ((u >> 3) & 7)), char('0' + (u & 7))};
            out.append(octal, sizeof octal);
        }
        it = run + 1;
    }
    return out + "\"";
}

std::optional<QuotedGitPath> readQuotedGitPath(std::string_view text)
{
    if (!text.starts_with('"'))
        return std::nullopt;
    QuotedGitPath out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        // A run without a quote or an escape goes in at once.
        const std::size_t stop = std::min(text.find_first_of("\"\\", i), text.size());
        out.path.append(text.substr(i, stop - i));
        i = stop;
        if (i == text.size())
            break;
        if (text[i] == '"') {
            out.length = i + 1;
            return out;
        }
        if (++i == text.size())
            return std::nullopt;
        const char e = text[i];
        if (const std::size_t k = kLetters.find(e); k != std::string_view::npos) {
            out.path += kBytes[k];
        } else if (e >= '0' && e <= '3' && i + 2 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7'
                   && text[i + 2] >= '0' && text[i + 2] <= '7') {
            out.path += char(((e - '0') << 6) | ((text[i + 1] - '0') << 3) | (text[i + 2] - '0'));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt; // no closing quote
}

std::optional<std::string> unquoteGitPath(std::string_view written)
{
    if (!written.starts_with('"'))
        return std::string(written);
    auto quoted = readQuotedGitPath(written);
    if (!quoted || quoted->length != written.size())
        return std::nullopt;
    return std::move(quoted->path);
}

} // namespace pairwell
