#include "ui/theme/Motion.h"

#include <QCoreApplication>
#include <QVariant>
#include <QWidget>

namespace quillmere::theme {

namespace {

constexpr auto kReduceMotionProperty = "quillmereReduceMotion";

} // namespace

QEvent::Type motionChangeEvent()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool reducesMotion(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant stored = w->property(kReduceMotionProperty);
        if (stored.isValid())
            return stored.toBool();
    }
    return false;
}

void applyReduceMotion(QWidget *root, bool reduce)
{
    const QVariant stored = root->property(kReduceMotionProperty);
    if (stored.isValid() && stored.toBool() == reduce)
        return;
    const bool before = reducesMotion(root);
    root->setProperty(kReduceMotionProperty, reduce);
    if (before == reduce)
        return;
    QEvent change(motionChangeEvent());
    QCoreApplication::sendEvent(root, &change);
    for (QWidget *child : root->findChildren<QWidget *>())
        QCoreApplication::sendEvent(child, &change);
}

} // namespace quillmere::theme
