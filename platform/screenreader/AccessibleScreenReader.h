#pragma once

#include "platform/screenreader/ScreenReader.h"

#include <QPointer>

class QLabel;
class QWidget;

namespace quillmere::platform {

// The accessibility bridge's form of an announcement: a label that sighted
// users never see, marked as a live status region, whose accessible name
// changes to the text. Screen readers speak name changes of live regions.
class AccessibleScreenReader : public ScreenReader
{
public:
    // The label lives inside `host`, which owns it.
    explicit AccessibleScreenReader(QWidget *host);

    bool isActive() const override;
    void announce(const QString &text) override;

private:
    QPointer<QLabel> m_label;
};

} // namespace quillmere::platform
