// The workspace service's operations for the phone companion and paired
// devices, with the input readers behind them: the first byte picks the
// operation, the rest is its input object. The store holds a project, a task
// in it and one in the archive, so the readers get past "not found" as often
// as an outside caller's input would; "@task@", "@archived@" and "@board@"
// stand for their ids. Every answer must be JSON a caller reads back: a reply
// object, or an error with a code and a message.
#include "pairwell/json/Write.h"
#include "service/records/OperationNames.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzWorkspace.h"

#include <QCoreApplication>

#include <array>

using namespace quillmere::fuzz;
namespace operation = quillmere::operation;

namespace {

constexpr std::array kOperations{
    operation::phoneSnapshot,      operation::phoneActivity,       operation::setTaskField,
    operation::deleteArchivedTask, operation::emptyTrash,          operation::reorderTask,
    operation::phoneHandoff,       operation::acceptPairedMessage, operation::acceptPairedStop,
    operation::acceptPairedAnswer, operation::pairedThreadPage,    operation::watchPairedThread,
    operation::pairedCouncil,      operation::readTaskFile,        operation::organizeTask,
    operation::restoreTaskRevision,
};

struct Fixture
{
    std::size_t generation = SIZE_MAX;
    std::string board, task, archived;
};

std::string idIn(const quillmere::workspace::WorkspaceService::Outcome &out, const char *record)
{
    if (!out.data || !out.data->contains(record))
        fault("companion ops", "the fixture could not be made");
    return (*out.data)[record]["id"].get<std::string>();
}

// A project with a task and an archived task, made again with each profile.
const Fixture &fixture(quillmere::workspace::WorkspaceService &service)
{
    static Fixture f;
    FuzzWorkspace &workspace = FuzzWorkspace::instance();
    if (f.generation == workspace.generation())
        return f;
    f.generation = workspace.generation();
    f.board = idIn(service.handle("create_board", {{"name", "Fuzz"}}), "board");
    const json::Value task{{"boardId", f.board}, {"title", "T"}, {"notes", ""}, {"status", "To do"},
                           {"priority", "None"}};
    f.task = idIn(service.handle("create_task", task), "task");
    f.archived = idIn(service.handle("create_task", task), "task");
    service.handle("companion_organize_task", {{"id", f.archived}, {"destination", "archive"}});
    return f;
}

void replace(std::string &text, std::string_view from, const std::string &to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    withoutLeakCheck(argc, argv);
    static int qtArgc = 1;
    static char name[] = "fuzz_companion_ops";
    static char *qtArgv[] = {name, nullptr};
    static QCoreApplication app(qtArgc, qtArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto name = kOperations[data[0] % kOperations.size()];
    FuzzWorkspace &workspace = FuzzWorkspace::instance();
    auto &service = workspace.service();
    const Fixture &f = fixture(service);
    std::string request(text(data + 1, size - 1));
    replace(request, "@board@", f.board);
    replace(request, "@task@", f.task);
    replace(request, "@archived@", f.archived);
    const auto input = parsed(request);
    if (!input || !input->is_object())
        return 0;
    const auto out = service.handle(name.text(), *input);
    if (out.later)
        return 0; // nothing here waits on a process
    if (out.error) {
        const json::Value &error = *out.error;
        if (!error.is_object() || !error.contains("code") || !error["code"].is_string() || !error.contains("message"))
            fault("companion ops", "an error without its code and message");
        return 0;
    }
    if (!out.data && !out.dataText)
        fault("companion ops", "neither a reply nor an error");
    if (out.data) {
        const std::string written = json::write(*out.data, {.escapeSlashes = false});
        if (!parsed(written))
            fault("companion ops", "a reply the caller cannot read: " + written);
    }
    return 0;
}
