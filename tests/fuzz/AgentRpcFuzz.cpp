// The agent connection's JSON-RPC dispatch: one posted message, as an agent
// client holding the key sends it, answered through the tools and the
// workspace service's own operations. A reply must be JSON the client reads
// back, and it answers the id it was asked.
#include "pairwell/json/Write.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzWorkspace.h"
#include "workspace-service/McpServer.h"

#include <QCoreApplication>

#include <memory>

using namespace quillmere::fuzz;
using quillmere::workspace::Grant;
using quillmere::workspace::McpServer;

namespace {

// A server over the current profile's service, made again when that changes.
McpServer &server()
{
    static int argc = 1;
    static char name[] = "fuzz_agent_rpc";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static std::unique_ptr<McpServer> server;
    static std::size_t generation = 0;
    FuzzWorkspace &workspace = FuzzWorkspace::instance();
    auto &service = workspace.service();
    if (!server || generation != workspace.generation()) {
        server.reset();
        server = std::make_unique<McpServer>(McpServer::Options{.service = service,
                                                                .authorize = [](std::string_view) -> std::optional<Grant> {
                                                                    return Grant{};
                                                                },
                                                                .announce = [](quillmere::event::Name, std::string_view) {},
                                                                .version = "1.0"});
        generation = workspace.generation();
    }
    return *server;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    quillmere::fuzz::withoutLeakCheck(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto message = parsed(text(data, size));
    if (!message)
        return 0;
    std::optional<json::Value> reply;
    try {
        reply = server().answer(*message, Grant{});
    } catch (const std::exception &) {
        return 0; // the server turns these into an internal-error reply
    }
    if (!reply)
        return 0;
    const std::string written = json::write(*reply, {.escapeSlashes = false});
    const auto back = parsed(written);
    if (!back || !back->is_object())
        fault("agent rpc", "a reply the client cannot read: " + written);
    if (message->is_object() && message->contains("id") && (*back)["id"] != (*message)["id"])
        fault("agent rpc", "a reply to another id");
    return 0;
}
