#include <atspi/atspi.h>

#include "platform/accessibility/AtspiTree.h"

#include <map>

namespace quillmere::platform {

namespace {

// The messaging timeout of every call into another application.
constexpr gint kTimeoutMs = 120;

AtspiAccessible *accessible(AccessibleTree::Element element)
{
    return reinterpret_cast<AtspiAccessible *>(element);
}

// A failed call counts as no value; its error is only freed.
struct Failure
{
    GError *error = nullptr;
    ~Failure() { g_clear_error(&error); }
    GError **out() { return &error; }
    explicit operator bool() const { return error != nullptr; }
};

} // namespace

struct AtspiTree::State
{
    std::vector<AtspiAccessible *> applications;
    // Every element handed out, released with the tree.
    std::vector<AtspiAccessible *> held;
    std::map<Element, std::optional<QRectF>> extents;

    Element hold(AtspiAccessible *element)
    {
        held.push_back(element);
        return Element(element);
    }

    std::vector<Element> children(AtspiAccessible *parent, std::size_t limit)
    {
        std::vector<Element> found;
        Failure failed;
        const gint count = atspi_accessible_get_child_count(parent, failed.out());
        if (failed || count <= 0)
            return found;
        for (gint i = 0; i < count && found.size() < limit; ++i) {
            Failure failedChild;
            if (AtspiAccessible *child = atspi_accessible_get_child_at_index(parent, i, failedChild.out()))
                found.push_back(hold(child));
        }
        return found;
    }

    const std::optional<QRectF> &extentsOf(Element element)
    {
        const auto known = extents.find(element);
        if (known != extents.end())
            return known->second;
        std::optional<QRectF> rect;
        if (AtspiComponent *component = atspi_accessible_get_component_iface(accessible(element))) {
            Failure failed;
            if (AtspiRect *r = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, failed.out())) {
                rect = QRectF(r->x, r->y, r->width, r->height);
                g_free(r);
            }
            g_object_unref(component);
        }
        return extents.emplace(element, rect).first->second;
    }
};

std::unique_ptr<AtspiTree> AtspiTree::connect()
{
    // 0: connected now; 1: already; anything else: no accessibility bus.
    if (atspi_init() > 1)
        return nullptr;
    // No start-up grace: every application is new to a helper that has just
    // started, and would otherwise be given 15 seconds per call.
    atspi_set_timeout(kTimeoutMs, 0);
    std::unique_ptr<AtspiTree> tree(new AtspiTree);
    tree->m_state = std::make_unique<State>();
    return tree;
}

AtspiTree::~AtspiTree()
{
    for (AtspiAccessible *element : m_state->held)
        g_object_unref(element);
    for (AtspiAccessible *application : m_state->applications)
        g_object_unref(application);
    atspi_exit();
}

bool AtspiTree::open(std::int64_t pid)
{
    AtspiAccessible *desktop = atspi_get_desktop(0);
    if (!desktop)
        return false;
    Failure failed;
    const gint count = atspi_accessible_get_child_count(desktop, failed.out());
    for (gint i = 0; !failed && i < count; ++i) {
        Failure failedChild;
        AtspiAccessible *application = atspi_accessible_get_child_at_index(desktop, i, failedChild.out());
        if (!application)
            continue;
        Failure failedPid;
        const guint process = atspi_accessible_get_process_id(application, failedPid.out());
        // One process may register more than one toolkit: all are its windows.
        if (!failedPid && std::int64_t(process) == pid)
            m_state->applications.push_back(application);
        else
            g_object_unref(application);
    }
    g_object_unref(desktop);
    return !m_state->applications.empty();
}

std::vector<AccessibleTree::Element> AtspiTree::windows(std::size_t limit)
{
    std::vector<Element> found;
    for (AtspiAccessible *application : m_state->applications) {
        for (const Element window : m_state->children(application, limit - found.size()))
            found.push_back(window);
        if (found.size() >= limit)
            break;
    }
    return found;
}

AccessibleTree::Role AtspiTree::role(Element element)
{
    Failure failed;
    switch (atspi_accessible_get_role(accessible(element), failed.out())) {
    case ATSPI_ROLE_PUSH_BUTTON:
        return Role::button;
    case ATSPI_ROLE_CHECK_BOX:
        return Role::checkBox;
    case ATSPI_ROLE_RADIO_BUTTON:
        return Role::radioButton;
    case ATSPI_ROLE_COMBO_BOX:
        return Role::popUpButton;
    case ATSPI_ROLE_PAGE_TAB_LIST:
        return Role::tabGroup;
    case ATSPI_ROLE_SLIDER:
        return Role::slider;
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_TERMINAL:
        return Role::text;
    default:
        return Role::other;
    }
}

std::optional<QString> AtspiTree::title(Element element)
{
    Failure failed;
    gchar *name = atspi_accessible_get_name(accessible(element), failed.out());
    if (!name)
        return std::nullopt;
    const QString title = QString::fromUtf8(name);
    g_free(name);
    return title;
}

std::optional<QPointF> AtspiTree::position(Element element)
{
    const auto &rect = m_state->extentsOf(element);
    return rect ? std::optional(rect->topLeft()) : std::nullopt;
}

std::optional<QSizeF> AtspiTree::size(Element element)
{
    const auto &rect = m_state->extentsOf(element);
    return rect ? std::optional(rect->size()) : std::nullopt;
}

std::vector<AccessibleTree::Element> AtspiTree::children(Element element, std::size_t limit)
{
    return m_state->children(accessible(element), limit);
}

} // namespace quillmere::platform
