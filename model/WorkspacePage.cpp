#include "model/WorkspacePage.h"

namespace quillmere {

std::string WorkspacePage::storageKey() const
{
    switch (kind) {
    case Kind::dashboard:
        return "dashboard";
    case Kind::all:
        return "all";
    case Kind::recent:
        return "recent";
    case Kind::board:
        return "project." + boardId;
    case Kind::archive:
        return "archive";
    case Kind::trash:
        return "trash";
    case Kind::about:
        return "about";
    case Kind::assistant:
        return "assistant";
    case Kind::skills:
        return "skills";
    }
    return {};
}

} // namespace quillmere
