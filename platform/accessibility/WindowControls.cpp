#include "platform/accessibility/WindowControls.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <set>

namespace quillmere::platform {

namespace {

constexpr std::size_t kWindows = 24;
constexpr std::size_t kTopLevel = 24;
constexpr std::size_t kChildren = 16;
constexpr std::size_t kPending = 120;
constexpr int kExamined = 120;
constexpr std::size_t kLabels = 20;
constexpr qsizetype kTitleCharacters = 80;
constexpr double kTolerance = 2;
constexpr auto kWalkTime = std::chrono::milliseconds(650);

std::optional<QString> roleName(AccessibleTree::Role role)
{
    using Role = AccessibleTree::Role;
    switch (role) {
    case Role::button:
        return QStringLiteral("Button");
    case Role::checkBox:
        return QStringLiteral("Checkbox");
    case Role::radioButton:
        return QStringLiteral("Radio button");
    case Role::popUpButton:
        return QStringLiteral("Menu");
    case Role::tabGroup:
        return QStringLiteral("Tabs");
    case Role::slider:
        return QStringLiteral("Slider");
    case Role::other:
    case Role::text:
        break;
    }
    return std::nullopt;
}

// The first `count` characters (grapheme clusters) of `text`.
QString firstCharacters(const QString &text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

bool near(double a, double b)
{
    return std::abs(a - b) <= kTolerance;
}

} // namespace

QString readWindowControls(AccessibleTree &tree, const AccessibleWindow &source,
                           std::function<std::chrono::steady_clock::time_point()> now)
{
    std::optional<AccessibleTree::Element> match;
    int matches = 0;
    for (const auto window : tree.windows(kWindows)) {
        const auto title = tree.title(window);
        const auto at = tree.position(window);
        const auto size = tree.size(window);
        if (!title || title->normalized(QString::NormalizationForm_C)
                          != source.title.normalized(QString::NormalizationForm_C))
            continue;
        if (!at || !near(at->x(), source.frame.x()) || !near(at->y(), source.frame.y()))
            continue;
        if (!size || !near(size->width(), source.frame.width()) || !near(size->height(), source.frame.height()))
            continue;
        match = window;
        ++matches;
    }
    if (matches != 1)
        return {};

    std::vector<AccessibleTree::Element> work = tree.children(*match, kTopLevel);
    std::set<QString> seen;
    QStringList labels;
    int examined = 0;
    const auto deadline = now() + kWalkTime;
    while (!work.empty()) {
        const auto element = work.back();
        work.pop_back();
        if (examined == kExamined || labels.size() == qsizetype(kLabels) || now() > deadline)
            break;
        ++examined;
        const auto role = tree.role(element);
        if (role == AccessibleTree::Role::text)
            continue; // nothing typed is read, nor anything inside it
        if (const auto name = roleName(role)) {
            if (const auto title = tree.title(element)) {
                const QString normalised = title->split(QRegularExpression(QStringLiteral("\\s+")),
                                                        Qt::SkipEmptyParts)
                                               .join(QLatin1Char(' '));
                const QString label = *name + QStringLiteral(" — ") + firstCharacters(normalised, kTitleCharacters);
                if (!normalised.isEmpty() && seen.insert(label).second)
                    labels.push_back(label);
            }
        }
        if (work.size() < kPending)
            for (const auto child : tree.children(element, kChildren))
                work.push_back(child);
    }
    std::reverse(labels.begin(), labels.end());
    return labels.join(QLatin1Char('\n'));
}

} // namespace quillmere::platform
