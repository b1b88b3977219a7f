#pragma once

// The JSON-RPC error codes of the agent connection: what its server and its
// stdio relay answer an agent, and what the service answers an agent's own
// requests it does not serve.

namespace quillmere::jsonrpc {

enum class ErrorCode : int {
    parseError = -32700,     // the body is not JSON
    invalidRequest = -32600, // not one request object, or no method
    methodNotFound = -32601,
    invalidParams = -32602,
    internalError = -32603,
    // The relay's own: the agent connection is off, not running or refused.
    serverError = -32000,
};

constexpr int codeOf(ErrorCode code)
{
    return static_cast<int>(code);
}

} // namespace quillmere::jsonrpc
