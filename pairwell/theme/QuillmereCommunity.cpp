#include "pairwell/theme/QuillmereCommunity.h"

namespace pairwell {

namespace {

constexpr const char *kWebsite = "https://quillmere.app";
constexpr const char *kMaker = "https://zembrosia.com";

std::string withPathComponent(const std::string &base, const char *component)
{
    return base + (base.ends_with('/') ? "" : "/") + component;
}

} // namespace

const std::string &QuillmereCommunity::newsletter()
{
    static const std::string url = std::string(kMaker) + "/newsletter";
    return url;
}

const std::string &QuillmereCommunity::websiteTip()
{
    static const std::string url = "https://buymeacoffee.com/zembrosia";
    return url;
}

const std::string &QuillmereCommunity::website()
{
    static const std::string url = kWebsite;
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
    static const std::string url = std::string(kMaker) + "/support?product=Quillmere";
    return url;
}

const std::string &QuillmereCommunity::feedback()
{
    static const std::string url = std::string(kMaker) + "/apps?product=Quillmere#feedback";
    return url;
}

const std::string &QuillmereCommunity::zembrosia()
{
    static const std::string url = kMaker;
    return url;
}

const std::string &QuillmereCommunity::zembrosiaApps()
{
    static const std::string url = std::string(kMaker) + "/apps";
    return url;
}

} // namespace pairwell
