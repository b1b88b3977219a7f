#include "pairwell/theme/QuillmereCommunity.h"

#include <initializer_list>
#include <string_view>

namespace pairwell {

namespace {

constexpr std::string_view kWebsite = "https://quillmere.app";
constexpr std::string_view kMaker = "https://zembrosia.com";

// Each part appended to a string that already holds room for all of them.
// (`std::string(a) + b` on a static made g++ 12 at -O2 warn of a copy past
// the end of the short-string buffer.)
std::string joined(std::initializer_list<std::string_view> parts)
{
    std::size_t size = 0;
    for (const std::string_view part : parts)
        size += part.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view part : parts)
        text.append(part);
    return text;
}

std::string withPathComponent(const std::string &base, std::string_view component)
{
    return joined({base, base.ends_with('/') ? "" : "/", component});
}

} // namespace

const std::string &QuillmereCommunity::newsletter()
{
    static const std::string url = joined({kMaker, "/newsletter"});
    return url;
}

const std::string &QuillmereCommunity::websiteTip()
{
    static const std::string url = "https://buymeacoffee.com/zembrosia";
    return url;
}

const std::string &QuillmereCommunity::website()
{
    static const std::string url(kWebsite);
    return url;
}

const std::string &QuillmereCommunity::websiteHelp()
{
    static const std::string url = withPathComponent(website(), "help");
    return url;
}

const std::string &QuillmereCommunity::privacy()
{
    static const std::string url = withPathComponent(website(), "privacy");
    return url;
}

const std::string &QuillmereCommunity::support()
{
    static const std::string url = joined({kMaker, "/support?product=Quillmere"});
    return url;
}

const std::string &QuillmereCommunity::feedback()
{
    static const std::string url = joined({kMaker, "/apps?product=Quillmere#feedback"});
    return url;
}

const std::string &QuillmereCommunity::zembrosia()
{
    static const std::string url(kMaker);
    return url;
}

const std::string &QuillmereCommunity::zembrosiaApps()
{
    static const std::string url = joined({kMaker, "/apps"});
    return url;
}

} // namespace pairwell
