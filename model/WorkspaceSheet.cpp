#include "model/WorkspaceSheet.h"

namespace quillmere {

namespace {

std::string plainId(WorkspaceSheet::Plain which)
{
    using Plain = WorkspaceSheet::Plain;
    switch (which) {
    case Plain::settings:
        return "settings";
    case Plain::connectionIntroduction:
        return "connection-introduction";
    case Plain::connectionSetup:
        return "connection-setup";
    case Plain::review:
        return "review";
    case Plain::agentChat:
        return "agent-chat";
    case Plain::send:
        return "send";
    case Plain::workspaceSearch:
        return "workspace-search";
    }
    return {};
}

struct IdOf
{
    std::string operator()(const WorkspaceSheet::Project &) const { return "project"; }
    std::string operator()(const WorkspaceSheet::ProjectFolder &) const { return "project-folder"; }
    std::string operator()(const WorkspaceSheet::Task &) const { return "task"; }
    std::string operator()(const WorkspaceSheet::Icon &) const { return "icon"; }
    std::string operator()(const WorkspaceSheet::PreviewSheet &) const { return "preview"; }
    std::string operator()(const WorkspaceSheet::ConversationSource &s) const
    {
        return "source:" + s.task.id + ":" + s.kind + ":" + s.message;
    }
    std::string operator()(WorkspaceSheet::Plain which) const { return plainId(which); }
};

} // namespace

std::string WorkspaceSheet::id() const
{
    return std::visit(IdOf{}, value);
}

} // namespace quillmere
