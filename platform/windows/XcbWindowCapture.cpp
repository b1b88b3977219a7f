#include "platform/windows/WindowCapture.h"

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace quillmere::platform {

namespace {

template <class T> struct Freed
{
    T *p;
    ~Freed() { std::free(p); }
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The window's pixels, `width` × `height` from (x, y) of `drawable`; none when
// the server refuses (the drawable went, or a window is not viewable).
std::optional<QImage> pixels(xcb_connection_t *c, xcb_drawable_t drawable, int x, int y, int width, int height)
{
    Freed<xcb_get_image_reply_t> image{xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(x), std::int16_t(y), std::uint16_t(width),
                      std::uint16_t(height), ~0u),
        nullptr)};
    if (!image)
        return std::nullopt;
    const int length = xcb_get_image_data_length(image.p);
    if (length < width * height * 4)
        return std::nullopt;
    // 24- and 32-bit visuals arrive as 32-bit BGRX words, which is Qt's RGB32.
    QImage shot(xcb_get_image_data(image.p), width, height, width * 4, QImage::Format_RGB32);
    return shot.copy();
}

// The child of the root that holds `window` (the window manager's frame
// around it, or the window itself); none when it went.
std::optional<xcb_window_t> topLevel(xcb_connection_t *c, xcb_window_t root, xcb_window_t window)
{
    for (int depth = 0; depth < 32; ++depth) {
        Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr)};
        if (!tree)
            return std::nullopt;
        if (tree->parent == root || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
    return std::nullopt;
}

} // namespace

struct XcbWindowCapture::Connection
{
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t stacking = 0, netName = 0, utf8 = 0, pid = 0;
    bool composite = false;
    // Top-level windows this connection keeps drawn off screen.
    std::vector<xcb_window_t> redirected;

    void release()
    {
        for (xcb_window_t frame : redirected)
            xcb_composite_unredirect_window(c, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        redirected.clear();
        xcb_flush(c);
    }

    xcb_atom_t atom(const char *name) const
    {
        Freed<xcb_intern_atom_reply_t> reply{
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr)};
        return reply ? reply->atom : 0;
    }

    std::string property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        Freed<xcb_get_property_reply_t> reply{
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 4096), nullptr)};
        if (!reply || reply->type != type)
            return {};
        return std::string(static_cast<const char *>(xcb_get_property_value(reply.p)),
                           std::size_t(xcb_get_property_value_length(reply.p)));
    }
};

XcbWindowCapture::XcbWindowCapture(const char *display) : m_x(std::make_unique<Connection>())
{
    // Under Wayland even XWayland shows only the X11 clients: no capture.
    if (!display && qEnvironmentVariableIsSet("WAYLAND_DISPLAY") && !qEnvironmentVariableIsSet("DISPLAY"))
        return;
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(display, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    m_x->c = c;
    m_x->root = it.data->root;
    m_x->stacking = m_x->atom("_NET_CLIENT_LIST_STACKING");
    m_x->netName = m_x->atom("_NET_WM_NAME");
    m_x->utf8 = m_x->atom("UTF8_STRING");
    m_x->pid = m_x->atom("_NET_WM_PID");
    if (const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_composite_id); ext && ext->present) {
        Freed<xcb_composite_query_version_reply_t> version{
            xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 2), nullptr)};
        m_x->composite = static_cast<bool>(version);
    }
}

XcbWindowCapture::~XcbWindowCapture()
{
    if (m_x->c) {
        release();
        xcb_disconnect(m_x->c);
    }
}

void XcbWindowCapture::release()
{
    if (m_x->c && m_x->composite)
        m_x->release();
}

bool XcbWindowCapture::available() const
{
    return m_x->c != nullptr && m_x->stacking != 0;
}

std::vector<WindowCapture::Window> XcbWindowCapture::windows(std::int64_t excludedPid)
{
    std::vector<Window> out;
    if (!available())
        return out;
    // Without a compositing window manager a covered window has no pixels of
    // its own to read. The listed windows are drawn off screen until the
    // choice is made (Composite's automatic redirection; a compositor's own
    // stays as it is), so the one picked comes out whole.
    if (m_x->composite)
        m_x->release();
    const std::string ids = m_x->property(m_x->root, m_x->stacking, XCB_ATOM_WINDOW);
    const std::size_t count = ids.size() / sizeof(xcb_window_t);
    // The list is back to front: the picker shows the front first.
    for (std::size_t i = count; i-- > 0;) {
        xcb_window_t id = 0;
        std::memcpy(&id, ids.data() + i * sizeof(xcb_window_t), sizeof id);
        Window w;
        w.id = id;
        std::string title = m_x->property(id, m_x->netName, m_x->utf8);
        if (title.empty())
            title = m_x->property(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        w.title = QString::fromUtf8(title.data(), qsizetype(title.size()));
        const std::string pid = m_x->property(id, m_x->pid, XCB_ATOM_CARDINAL);
        if (pid.size() >= 4) {
            std::uint32_t value = 0;
            std::memcpy(&value, pid.data(), 4);
            w.pid = value;
        }
        if (w.title.isEmpty() || (excludedPid != 0 && w.pid == excludedPid))
            continue;
        Freed<xcb_get_geometry_reply_t> geometry{
            xcb_get_geometry_reply(m_x->c, xcb_get_geometry(m_x->c, id), nullptr)};
        if (!geometry)
            continue;
        Freed<xcb_translate_coordinates_reply_t> at{xcb_translate_coordinates_reply(
            m_x->c, xcb_translate_coordinates(m_x->c, id, m_x->root, 0, 0), nullptr)};
        w.frame = QRect(at ? at->dst_x : 0, at ? at->dst_y : 0, geometry->width, geometry->height);
        if (m_x->composite)
            if (const auto frame = topLevel(m_x->c, m_x->root, id)) {
                xcb_composite_redirect_window(m_x->c, *frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
                m_x->redirected.push_back(*frame);
            }
        out.push_back(std::move(w));
    }
    return out;
}


std::optional<QImage> XcbWindowCapture::capture(std::uint32_t id, QSize size)
{
    if (!available())
        return std::nullopt;
    xcb_connection_t *c = m_x->c;
    Freed<xcb_get_geometry_reply_t> geometry{xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr)};
    if (!geometry || geometry->depth < 24)
        return std::nullopt;
    const int width = geometry->width, height = geometry->height;

    std::optional<QImage> shot = pixels(c, id, 0, 0, width, height);
    if (shot && size.isValid() && size != shot->size())
        *shot = shot->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return shot;
}

} // namespace quillmere::platform
