#pragma once

#include "pairwell/Error.h"
#include "pairwell/json/Json.h"

#include <optional>
#include <string>

namespace quillmere::workspace {

// A refused or failed operation, answered as the reply's error object.
class OperationError : public pairwell::Error
{
public:
    OperationError(std::string code, std::string message, bool rejected = true,
                   std::optional<pairwell::json::Value> current = std::nullopt)
        : m_code(std::move(code)), m_message(std::move(message)), m_rejected(rejected), m_current(std::move(current))
    {
    }

    const std::string &code() const { return m_code; }
    bool rejected() const { return m_rejected; }
    const std::optional<pairwell::json::Value> &current() const { return m_current; }
    std::string description() const override { return m_message; }

    pairwell::json::Value toJson() const;

private:
    std::string m_code;
    std::string m_message;
    bool m_rejected;
    std::optional<pairwell::json::Value> m_current;
};

[[noreturn]] inline void invalid(std::string message)
{
    throw OperationError("INVALID_ARGUMENT", std::move(message));
}

[[noreturn]] inline void notFound(std::string message)
{
    throw OperationError("NOT_FOUND", std::move(message));
}

[[noreturn]] inline void conflict(std::string message, std::optional<pairwell::json::Value> current = std::nullopt)
{
    throw OperationError("CONFLICT", std::move(message), true, std::move(current));
}

} // namespace quillmere::workspace
