#pragma once

#include <string>

namespace pairwell {

// The outside links the app offers. Each is built once and kept for the
// life of the process; help and privacy hang off the website.
struct QuillmereCommunity
{
    static const std::string &newsletter();
    static const std::string &websiteTip();
    static const std::string &website();
    static const std::string &websiteHelp();
    static const std::string &privacy();
    static const std::string &support();
    static const std::string &feedback();
    static const std::string &zembrosia();
    static const std::string &zembrosiaApps();
};

} // namespace pairwell
