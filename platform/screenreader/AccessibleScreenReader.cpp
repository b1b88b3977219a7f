#include "platform/screenreader/AccessibleScreenReader.h"

#include <QAccessible>
#include <QLabel>

namespace quillmere::platform {

AccessibleScreenReader::AccessibleScreenReader(QWidget *host)
{
    m_label = new QLabel(host);
    m_label->setObjectName(QStringLiteral("screenReaderStatus"));
    // One pixel and no text: it stays out of sight but in the accessible tree,
    // which a hidden widget would not be.
    m_label->setFixedSize(1, 1);
    m_label->setAccessibleDescription(QStringLiteral("status"));
    m_label->lower();
}

bool AccessibleScreenReader::isActive() const
{
    return QAccessible::isActive();
}

void AccessibleScreenReader::announce(const QString &text)
{
    if (!m_label || !isActive() || text.isEmpty())
        return;
    // The same text twice must still be spoken: clear the name first.
    if (m_label->accessibleName() == text)
        m_label->setAccessibleName(QString());
    m_label->setAccessibleName(text);
    QAccessibleEvent event(m_label.data(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace quillmere::platform
