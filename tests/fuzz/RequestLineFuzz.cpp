// The workspace service's request lines, end to end: each line of the input
// goes through the process's own line handler (its main file is compiled in
// here, its entry point renamed), the operation table and the store, as stdin
// feeds them. Every line the service writes must be JSON the app can read,
// and a request with a text id gets exactly one reply carrying that id.
//
// Ids the service makes are random, so a request can name the latest one the
// replies carried: "@task.id@" stands for the last "id" of an object under
// "task", "@data.token@" for the last token of a reply, and so on. The seed
// corpus chains requests that way (create a board, a task in it, edit it…).
#include "pairwell/json/Utf8.h"
#include "pairwell/json/Write.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzWorkspace.h"
#include "workspace-service/Backups.h"
#include "workspace-service/McpRelay.h"
#include "workspace-service/ServiceLock.h"
#include "workspace-service/WorkspaceService.h"

#include <QCoreApplication>

// Everything main.cpp includes comes first, so that renaming its entry point
// touches main.cpp's own text only.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <streambuf>
#include <system_error>
#include <vector>

#define main quillmereServiceMain
#include "workspace-service/main.cpp"
#undef main

namespace {

using quillmere::fuzz::fault;
using quillmere::fuzz::FuzzWorkspace;

// What the service writes to stdout while `f` runs; its log lines on stderr
// are dropped, as the app drops them.
template <class F> std::string written(F &&f)
{
    char *buffer = nullptr;
    std::size_t size = 0;
    FILE *memory = ::open_memstream(&buffer, &size);
    FILE *saved = stdout;
    stdout = memory;
    struct : std::streambuf
    {
        int overflow(int c) override { return c; }
    } discard;
    std::streambuf *log = std::cerr.rdbuf(&discard);
    f();
    std::cerr.rdbuf(log);
    stdout = saved;
    std::fclose(memory);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

// The latest id, token and history id each kind of record carried.
class Recall
{
public:
    void learn(const Value &reply)
    {
        if (!reply.contains("data"))
            return;
        std::vector<std::pair<const Value *, std::string>> pending{{&reply["data"], "data"}};
        while (!pending.empty()) {
            const auto [value, name] = pending.back();
            pending.pop_back();
            if (value->is_array()) {
                for (const auto &element : *value)
                    pending.emplace_back(&element, name);
            } else if (value->is_object()) {
                for (auto it = value->begin(); it != value->end(); ++it) {
                    if (it->is_string() && (it.key() == "id" || it.key() == "token" || it.key() == "historyID"))
                        m_latest["@" + name + "." + it.key() + "@"] = it->get<std::string>();
                    else if (it->is_structured())
                        pending.emplace_back(&*it, it.key());
                }
            }
        }
    }

    std::string recalled(std::string_view request) const
    {
        std::string out(request);
        if (out.find('@') == std::string::npos)
            return out;
        for (const auto &[placeholder, value] : m_latest)
            for (auto at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder, at + value.size()))
                out.replace(at, placeholder.size(), value);
        return out;
    }

    void forget() { m_latest.clear(); }

private:
    std::map<std::string, std::string> m_latest;
};

// The id the service can tie a line to: the text id of a request its own
// reader accepts. Any other line is answered by a "request-failed" event.
std::optional<Value> tiedId(std::string_view request)
{
    if (!pairwell::json::isValidUtf8(request))
        return std::nullopt;
    try {
        const Value sent = pairwell::json::parse(request);
        if (sent.is_object() && sent.contains("id") && sent["id"].is_string())
            return sent["id"];
    } catch (const pairwell::Error &) {
    }
    return std::nullopt;
}

void checkReplies(std::string_view request, std::string_view output, Recall &recall)
{
    const std::optional<Value> id = tiedId(request);
    int replies = 0;
    int refusals = 0;
    while (!output.empty()) {
        const auto end = output.find('\n');
        if (end == std::string_view::npos)
            fault("request line", "the service wrote an unfinished line");
        const Value line = Value::parse(output.substr(0, end), nullptr, /*allow_exceptions=*/false);
        if (!line.is_object())
            fault("request line", "the service wrote a line the app cannot read");
        if (line.contains("id")) {
            if (!id || line["id"] != *id)
                fault("request line", "a reply carries an id that was not asked");
            ++replies;
            recall.learn(line);
        } else if (line.value("event", "") == "request-failed") {
            ++refusals;
        }
        output.remove_prefix(end + 1);
    }
    if (replies != (id ? 1 : 0) || refusals != (id ? 0 : 1))
        fault("request line", id ? "a request with a text id was not answered exactly once"
                                 : "a line without a request the service can read was not refused exactly once");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    quillmere::fuzz::withoutLeakCheck(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Recall recall;
    static std::size_t generation = 0;
    FuzzWorkspace &workspace = FuzzWorkspace::instance();
    WorkspaceService &service = workspace.service();
    if (generation != workspace.generation()) {
        recall.forget();
        generation = workspace.generation();
    }
    std::string_view input = quillmere::fuzz::text(data, size);
    // As the service reads stdin: one request per line, empty lines skipped.
    while (!input.empty()) {
        const auto end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        if (line.empty())
            continue;
        const auto request = workspace.confined(recall.recalled(line));
        if (!request)
            continue;
        const std::string output = written([&] { answer(service, *request); });
        checkReplies(*request, output, recall);
    }
    return 0;
}
