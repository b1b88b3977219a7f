#pragma once

#include <QLoggingCategory>

#include <exception>
#include <string>
#include <string_view>

// The phone host: its sync rounds' failures and what a round leaves for
// later (a phone's request, a paired device's command, a file), and the
// pairing session's failures.
Q_DECLARE_LOGGING_CATEGORY(lcPhoneCompanion)

namespace quillmere::companion {

// A failure as the log keeps it: its user-facing description, on one line of
// at most 200 bytes. What a phone, a relay or the service sent may be in
// it; never a secret, which no description carries.
std::string loggable(const std::exception_ptr &error);

// What a phone, a relay or the service named (an id, a file's name) as the
// log keeps it: one line of at most 200 bytes.
std::string loggable(std::string_view text);

} // namespace quillmere::companion
