#pragma once

#include "pairwell/Error.h"
#include "pairwell/json/Json.h"
#include "service/records/ErrorCodes.h"

#include <optional>
#include <string>

namespace quillmere::workspace {

// A refused or failed operation, answered as the reply's error object.
class OperationError : public pairwell::Error
{
public:
    OperationError(error_code::Code code, std::string message, bool rejected = true,
                   std::optional<pairwell::json::Value> current = std::nullopt)
        : m_code(code), m_message(std::move(message)), m_rejected(rejected), m_current(std::move(current))
    {
    }

    error_code::Code code() const { return m_code; }
    bool rejected() const { return m_rejected; }
    const std::optional<pairwell::json::Value> &current() const { return m_current; }
    std::string description() const override { return m_message; }

    // {"code", "message", "rejected", "details": {"current"}?}
    pairwell::json::Value toJson() const
    {
        pairwell::json::Value v{{"code", m_code.text()}, {"message", m_message}, {"rejected", m_rejected}};
        if (m_current)
            v["details"] = pairwell::json::Value{{"current", *m_current}};
        return v;
    }

private:
    error_code::Code m_code;
    std::string m_message;
    bool m_rejected;
    std::optional<pairwell::json::Value> m_current;
};

[[noreturn]] inline void invalid(std::string message)
{
    throw OperationError(error_code::invalidArgument, std::move(message));
}

[[noreturn]] inline void notFound(std::string message)
{
    throw OperationError(error_code::notFound, std::move(message));
}

[[noreturn]] inline void conflict(std::string message, std::optional<pairwell::json::Value> current = std::nullopt)
{
    throw OperationError(error_code::conflict, std::move(message), true, std::move(current));
}

} // namespace quillmere::workspace
