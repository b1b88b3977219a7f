#pragma once

// What a scripted model answers, in each agent's own model protocol: the
// Messages API (Claude Code), the Responses API (Codex) and the Gemini API
// (Gemini CLI). Pure functions of one request, so a retried request gets the
// same answer.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::test {

enum class ModelWire { messages, responses, gemini };

// One answer of the model: the agent's own file tool writes `text` to
// `path`, its shell tool runs the command `text`, the tool named `path` (as
// the agent offers it: a Codex tool of a namespace as "<namespace>__<name>")
// is called with the JSON object `text`, or the model says `text` and ends
// its turn.
struct ModelStep
{
    enum class Kind { writeFile, runCommand, callTool, say };
    Kind kind = Kind::say;
    std::string path;
    std::string text;
};

// The steps of one conversation, told apart from others by a word its
// prompt holds.
struct ModelScript
{
    std::string marker;
    std::vector<ModelStep> steps;
};

struct HttpRequest
{
    std::string method;
    std::string target;                                       // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;

    // The first value of `name` (lower case), or "".
    std::string header(std::string_view name) const;
};

struct HttpAnswer
{
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
};

// The answer to `request`. A conversation whose text holds a script's marker
// and that offers tools gets the script's step for the number of tool
// results it already holds (the last step once they run out); `serial`
// makes ids unique. Anything else the agent asks on the side (Gemini's
// routing call, a title, a token count) gets a short plain answer.
HttpAnswer answerModelRequest(ModelWire wire, const HttpRequest &request, const std::vector<ModelScript> &scripts,
                              int serial);

// Whether `request` asks for a model answer in `wire` (rather than for
// something else of the endpoint, such as a model list or a check-in).
bool isModelCall(ModelWire wire, const HttpRequest &request);

// The names of the tools `request` offers the model, wherever its wire puts
// them: the Responses API's `tools` and its "additional_tools" input items
// (a namespace's tools as "<namespace>__<name>"; a code-mode "exec" tool
// also as each tool it reaches), the Messages API's `tools`, the Gemini
// API's function declarations.
std::vector<std::string> offeredTools(ModelWire wire, const HttpRequest &request);

} // namespace quillmere::test
