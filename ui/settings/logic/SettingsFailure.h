#pragma once

#include <exception>
#include <string>

namespace quillmere::settings {

// The sentence shown for a failure: a service failure's message, any other
// error's description.
std::string describeFailure(const std::exception_ptr &error);

} // namespace quillmere::settings
