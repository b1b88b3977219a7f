#include "pairwell/markdown/InlineMarkdown.h"

#include "pairwell/markdown/MarkdownText.h"
#include "pairwell/text/Unicode.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <unicode/uchar.h>

namespace pairwell {

namespace {

bool isAsciiPunctuation(char32_t c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

bool isPunctuation(char32_t c)
{
    if (c < 0x80)
        return isAsciiPunctuation(c);
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// The start and end of a line count as whitespace for delimiter runs.
bool isSpaceOrEdge(std::optional<char32_t> c)
{
    return !c || unicode::isWhitespaceOrNewline(*c);
}

bool isPunctuationAt(std::optional<char32_t> c)
{
    return c && isPunctuation(*c);
}

struct Atom
{
    enum class Kind { text, code, link, delimiter } kind = Kind::text;
    std::string text; // text and code; a link's address
    std::vector<InlineSpan> children;
    char marker = 0;
    int count = 0;
    int original = 0;
    bool canOpen = false;
    bool canClose = false;
};

Atom makeAtom(Atom::Kind kind, std::string text)
{
    Atom atom;
    atom.kind = kind;
    atom.text = std::move(text);
    return atom;
}

class Reader
{
public:
    Reader(std::string_view text, bool allowLinks) : m_text(text), m_allowLinks(allowLinks) {}

    std::vector<InlineSpan> read()
    {
        indexCodeSpans();
        if (m_allowLinks)
            matchBrackets();
        scan();
        flushText();
        processEmphasis();
        return spans();
    }

private:
    std::string_view m_text;
    bool m_allowLinks;
    std::vector<Atom> m_atoms;
    std::string m_pending;
    // Backtick runs by length, each with its positions in order: a run closes
    // at the next run of the same length.
    std::map<std::size_t, std::vector<std::size_t>> m_backtickRuns;
    std::map<std::size_t, std::size_t> m_closingBracket;
    struct Match
    {
        std::size_t open = 0, close = 0;
        unsigned style = 0;
    };
    std::vector<Match> m_matches;

    std::size_t runAt(std::size_t i, char c) const
    {
        std::size_t n = 0;
        while (i + n < m_text.size() && m_text[i + n] == c)
            ++n;
        return n;
    }

    void indexCodeSpans()
    {
        for (std::size_t i = 0; i < m_text.size();) {
            if (m_text[i] == '\\' && i + 1 < m_text.size()) {
                i += 2;
                continue;
            }
            if (m_text[i] != '`') {
                ++i;
                continue;
            }
            const std::size_t run = runAt(i, '`');
            m_backtickRuns[run].push_back(i);
            i += run;
        }
    }

    // Where the code span opened by the backtick run at i ends, or none.
    std::optional<std::size_t> codeSpanEnd(std::size_t i, std::size_t run) const
    {
        const auto &positions = m_backtickRuns.at(run);
        const auto next = std::upper_bound(positions.begin(), positions.end(), i);
        if (next == positions.end())
            return std::nullopt;
        return *next;
    }

    void matchBrackets()
    {
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < m_text.size();) {
            const char c = m_text[i];
            if (c == '\\' && i + 1 < m_text.size()) {
                i += 2;
            } else if (c == '`') {
                const std::size_t run = runAt(i, '`');
                const auto end = codeSpanEnd(i, run);
                i = end ? *end + run : i + run;
            } else {
                if (c == '[')
                    open.push_back(i);
                else if (c == ']' && !open.empty()) {
                    m_closingBracket[open.back()] = i;
                    open.pop_back();
                }
                ++i;
            }
        }
    }

    void flushText()
    {
        if (m_pending.empty())
            return;
        m_atoms.push_back(makeAtom(Atom::Kind::text, std::move(m_pending)));
        m_pending.clear();
    }

    void addLink(std::string address, std::vector<InlineSpan> children)
    {
        flushText();
        Atom atom = makeAtom(Atom::Kind::link, std::move(address));
        atom.children = std::move(children);
        m_atoms.push_back(std::move(atom));
    }

    std::optional<char32_t> before(std::size_t i) const
    {
        if (i == 0)
            return std::nullopt;
        return mdtext::codePointBefore(m_text, i).value;
    }

    std::optional<char32_t> at(std::size_t i) const
    {
        if (i >= m_text.size())
            return std::nullopt;
        return mdtext::codePointAt(m_text, i).value;
    }

    void scan()
    {
        for (std::size_t i = 0; i < m_text.size();) {
            const char c = m_text[i];
            if (c == '\\' && i + 1 < m_text.size() && isAsciiPunctuation(static_cast<unsigned char>(m_text[i + 1]))) {
                m_pending += m_text[i + 1];
                i += 2;
            } else if (c == '`') {
                i = codeSpan(i);
            } else if (c == '<' && m_allowLinks && angleAutolink(i)) {
                continue;
            } else if (c == '[' && m_allowLinks && link(i)) {
                continue;
            } else if (c == 'h' && m_allowLinks && bareLink(i)) {
                continue;
            } else if (c == '*' || c == '_' || c == '~') {
                i = delimiterRun(i, c);
            } else {
                m_pending += c;
                ++i;
            }
        }
    }

    std::size_t codeSpan(std::size_t i)
    {
        const std::size_t run = runAt(i, '`');
        const auto end = codeSpanEnd(i, run);
        if (!end) {
            m_pending.append(m_text.substr(i, run));
            return i + run;
        }
        std::string content(m_text.substr(i + run, *end - i - run));
        if (content.size() >= 2 && content.front() == ' ' && content.back() == ' '
            && content.find_first_not_of(' ') != std::string::npos)
            content = content.substr(1, content.size() - 2);
        flushText();
        m_atoms.push_back(makeAtom(Atom::Kind::code, std::move(content)));
        return *end + run;
    }

    // <scheme:address> or <name@host>; `i` moves past it on success.
    bool angleAutolink(std::size_t &i)
    {
        const std::size_t close = m_text.find('>', i + 1);
        if (close == std::string_view::npos)
            return false;
        const std::string_view inside = m_text.substr(i + 1, close - i - 1);
        for (const char c : inside)
            if (static_cast<unsigned char>(c) <= 0x20 || c == '<')
                return false;
        const std::size_t colon = inside.find(':');
        const bool scheme = colon != std::string_view::npos && colon >= 2 && colon <= 32
                            && std::isalpha(static_cast<unsigned char>(inside[0]))
                            && inside.substr(0, colon).find_first_not_of(
                                   "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-")
                                   == std::string_view::npos;
        const std::size_t atSign = inside.find('@');
        const bool email = !scheme && atSign != std::string_view::npos && atSign > 0 && atSign + 1 < inside.size();
        if (!scheme && !email)
            return false;
        addLink(email ? "mailto:" + std::string(inside) : std::string(inside),
                {InlineSpan{.text = std::string(inside), .style = InlineSpan::plain, .link = std::nullopt}});
        i = close + 1;
        return true;
    }

    // A bare http:// or https:// address at the start of a word.
    bool bareLink(std::size_t &i)
    {
        const std::string_view rest = m_text.substr(i);
        const std::size_t scheme = rest.starts_with("https://") ? 8 : rest.starts_with("http://") ? 7 : 0;
        if (scheme == 0)
            return false;
        const auto previous = before(i);
        if (previous && !unicode::isWhitespaceOrNewline(*previous) && *previous != '(' && *previous != '*'
            && *previous != '_' && *previous != '~')
            return false;
        std::size_t end = scheme;
        while (end < rest.size() && rest[end] != '<' && static_cast<unsigned char>(rest[end]) > 0x20)
            ++end;
        // Trailing punctuation ends the sentence, not the address; so does a
        // closing parenthesis without its opening one.
        for (bool trimmed = true; trimmed && end > scheme;) {
            trimmed = false;
            const char last = rest[end - 1];
            if (std::string_view("?!.,:*_~'\"").find(last) != std::string_view::npos) {
                --end;
                trimmed = true;
            } else if (last == ')') {
                const std::string_view address = rest.substr(0, end);
                if (std::count(address.begin(), address.end(), ')') > std::count(address.begin(), address.end(), '(')) {
                    --end;
                    trimmed = true;
                }
            }
        }
        if (end == scheme)
            return false;
        const std::string address(rest.substr(0, end));
        addLink(address, {InlineSpan{.text = address, .style = InlineSpan::plain, .link = std::nullopt}});
        i += end;
        return true;
    }

    // [text](destination "title"); `i` moves past it on success.
    bool link(std::size_t &i)
    {
        const auto close = m_closingBracket.find(i);
        if (close == m_closingBracket.end())
            return false;
        std::size_t j = close->second + 1;
        if (j >= m_text.size() || m_text[j] != '(')
            return false;
        ++j;
        const auto skipSpaces = [&] {
            while (j < m_text.size() && (m_text[j] == ' ' || m_text[j] == '\t'))
                ++j;
        };
        skipSpaces();
        std::string destination;
        if (!readDestination(j, destination))
            return false;
        const std::size_t afterDestination = j;
        skipSpaces();
        if (j < m_text.size() && j > afterDestination && (m_text[j] == '"' || m_text[j] == '\'' || m_text[j] == '(')) {
            const char closer = m_text[j] == '(' ? ')' : m_text[j];
            std::size_t k = j + 1;
            while (k < m_text.size() && m_text[k] != closer)
                k += m_text[k] == '\\' ? 2 : 1;
            if (k >= m_text.size())
                return false;
            j = k + 1;
            skipSpaces();
        }
        if (j >= m_text.size() || m_text[j] != ')')
            return false;
        const std::string_view label = m_text.substr(i + 1, close->second - i - 1);
        addLink(std::move(destination), Reader(label, false).read());
        i = j + 1;
        return true;
    }

    bool readDestination(std::size_t &j, std::string &destination) const
    {
        if (j < m_text.size() && m_text[j] == '<') {
            for (std::size_t k = j + 1; k < m_text.size(); ++k) {
                const char c = m_text[k];
                if (c == '>') {
                    j = k + 1;
                    return true;
                }
                if (c == '<' || c == '\n')
                    return false;
                if (c == '\\' && k + 1 < m_text.size() && isAsciiPunctuation(static_cast<unsigned char>(m_text[k + 1])))
                    ++k;
                destination += m_text[k];
            }
            return false;
        }
        int depth = 0;
        std::size_t k = j;
        for (; k < m_text.size(); ++k) {
            const char c = m_text[k];
            if (static_cast<unsigned char>(c) <= 0x20)
                break;
            if (c == '\\' && k + 1 < m_text.size() && isAsciiPunctuation(static_cast<unsigned char>(m_text[k + 1]))) {
                destination += m_text[++k];
                continue;
            }
            if (c == '(' && ++depth > 32)
                return false;
            if (c == ')' && depth-- == 0)
                break;
            destination += c;
        }
        j = k;
        return depth <= 0;
    }

    std::size_t delimiterRun(std::size_t i, char marker)
    {
        const std::size_t run = runAt(i, marker);
        const auto previous = before(i);
        const auto next = at(i + run);
        const bool leftFlanking = !isSpaceOrEdge(next)
                                  && (!isPunctuationAt(next) || isSpaceOrEdge(previous) || isPunctuationAt(previous));
        const bool rightFlanking = !isSpaceOrEdge(previous)
                                   && (!isPunctuationAt(previous) || isSpaceOrEdge(next) || isPunctuationAt(next));
        Atom atom = makeAtom(Atom::Kind::delimiter, {});
        atom.marker = marker;
        atom.count = atom.original = static_cast<int>(std::min<std::size_t>(run, 1'000'000));
        if (marker == '_') {
            atom.canOpen = leftFlanking && (!rightFlanking || isPunctuationAt(previous));
            atom.canClose = rightFlanking && (!leftFlanking || isPunctuationAt(next));
        } else {
            atom.canOpen = leftFlanking;
            atom.canClose = rightFlanking;
        }
        if (run > static_cast<std::size_t>(atom.count)) {
            m_pending.append(m_text.substr(i, run));
            return i + run;
        }
        flushText();
        m_atoms.push_back(std::move(atom));
        return i + run;
    }

    struct Delimiter
    {
        std::size_t atom = 0;
        int previous = -1; // the delimiter before it still in play
        bool active = true;
    };

    bool compatible(const Atom &opener, const Atom &closer) const
    {
        if (opener.marker == '~')
            return opener.count == closer.count && opener.count <= 2;
        if ((opener.canClose || closer.canOpen) && (opener.original + closer.original) % 3 == 0)
            return opener.original % 3 == 0 && closer.original % 3 == 0;
        return true;
    }

    // CommonMark's emphasis rules over the delimiter runs, in linear time: a
    // closer that finds no opener raises the floor of later searches.
    void processEmphasis()
    {
        std::vector<Delimiter> stack;
        for (std::size_t a = 0; a < m_atoms.size(); ++a)
            if (m_atoms[a].kind == Atom::Kind::delimiter)
                stack.push_back(Delimiter{.atom = a, .previous = static_cast<int>(stack.size()) - 1, .active = true});
        const auto previousActive = [&](int k) {
            int p = stack[k].previous;
            while (p >= 0 && !stack[p].active)
                p = stack[p].previous;
            stack[k].previous = p;
            return p;
        };
        std::map<int, int> floor;
        for (int ci = 0; ci < static_cast<int>(stack.size()); ++ci) {
            Atom &closer = m_atoms[stack[ci].atom];
            if (!closer.canClose)
                continue;
            const int key = closer.marker * 8 + (closer.canOpen ? 4 : 0) + (closer.marker == '~' ? 0 : closer.original % 3);
            while (closer.count > 0) {
                const auto bottom = floor.find(key);
                const int lowest = bottom == floor.end() ? -1 : bottom->second;
                int oi = previousActive(ci);
                while (oi > lowest) {
                    const Atom &opener = m_atoms[stack[oi].atom];
                    if (opener.marker == closer.marker && opener.canOpen && opener.count > 0 && compatible(opener, closer))
                        break;
                    oi = previousActive(oi);
                }
                if (oi <= lowest) {
                    floor[key] = previousActive(ci);
                    if (!closer.canOpen)
                        stack[ci].active = false;
                    break;
                }
                Atom &opener = m_atoms[stack[oi].atom];
                int used = 1;
                unsigned style = InlineSpan::emphasis;
                if (closer.marker == '~') {
                    used = closer.count;
                    style = InlineSpan::strikethrough;
                } else if (opener.count >= 2 && closer.count >= 2) {
                    used = 2;
                    style = InlineSpan::strong;
                }
                m_matches.push_back(Match{.open = stack[oi].atom, .close = stack[ci].atom, .style = style});
                opener.count -= used;
                closer.count -= used;
                stack[ci].previous = oi; // the runs between can no longer match
                if (opener.count == 0)
                    stack[oi].active = false;
                if (closer.count == 0)
                    stack[ci].active = false;
            }
        }
    }

    std::vector<InlineSpan> spans()
    {
        // Each style's depth over the atoms, from the matched pairs around them.
        std::array<std::vector<int>, 3> depth;
        for (auto &d : depth)
            d.assign(m_atoms.size() + 1, 0);
        for (const Match &m : m_matches) {
            const std::size_t kind = m.style == InlineSpan::emphasis ? 0 : m.style == InlineSpan::strong ? 1 : 2;
            depth[kind][m.open + 1] += 1;
            depth[kind][m.close] -= 1;
        }
        std::vector<InlineSpan> out;
        const auto append = [&](InlineSpan span) {
            if (span.text.empty())
                return;
            if (!out.empty() && out.back().style == span.style && out.back().link == span.link)
                out.back().text += span.text;
            else
                out.push_back(std::move(span));
        };
        std::array<int, 3> running{0, 0, 0};
        for (std::size_t a = 0; a < m_atoms.size(); ++a) {
            for (std::size_t k = 0; k < 3; ++k)
                running[k] += depth[k][a];
            unsigned style = InlineSpan::plain;
            if (running[0] > 0)
                style |= InlineSpan::emphasis;
            if (running[1] > 0)
                style |= InlineSpan::strong;
            if (running[2] > 0)
                style |= InlineSpan::strikethrough;
            Atom &atom = m_atoms[a];
            switch (atom.kind) {
            case Atom::Kind::text:
                append(InlineSpan{.text = std::move(atom.text), .style = style, .link = std::nullopt});
                break;
            case Atom::Kind::code:
                append(InlineSpan{.text = std::move(atom.text), .style = style | InlineSpan::code, .link = std::nullopt});
                break;
            case Atom::Kind::delimiter:
                append(InlineSpan{.text = std::string(static_cast<std::size_t>(atom.count), atom.marker),
                                  .style = style,
                                  .link = std::nullopt});
                break;
            case Atom::Kind::link:
                for (InlineSpan &child : atom.children)
                    append(InlineSpan{.text = std::move(child.text), .style = child.style | style, .link = atom.text});
                break;
            }
        }
        return out;
    }
};

} // namespace

std::optional<std::vector<InlineSpan>> parseInlineMarkdown(std::string_view text)
{
    if (!unicode::decodeUtf8(text))
        return std::nullopt;
    return Reader(text, true).read();
}

std::string inlinePlainText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (const auto spans = parseInlineMarkdown(line))
            for (const InlineSpan &span : *spans)
                out += span.text;
        else
            out += line;
        if (end == text.size())
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

} // namespace pairwell
