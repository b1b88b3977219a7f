#pragma once

// The address of the page an agent serves, for the work pane's preview: an
// agent states it with the "report_preview_url" tool, or it shows in a
// command's output. Both are outside input, so only an http or https
// address on this computer's loopback is taken.

#include <optional>
#include <string>
#include <string_view>

namespace quillmere::workspace {

inline constexpr std::size_t kMaxPreviewUrl = 2048;

// The address as given, when it is http or https on localhost, 127.0.0.1
// or [::1] (any letter case in scheme and host) and at most 2,048 bytes of
// URL characters; none otherwise.
std::optional<std::string> acceptedPreviewUrl(std::string_view text);

// The last "http://localhost:<port>", "http://127.0.0.1:<port>" or
// "http://[::1]:<port>" address in a command's output, with its path; none
// when the output names none.
std::optional<std::string> lastLoopbackUrl(std::string_view output);

} // namespace quillmere::workspace
