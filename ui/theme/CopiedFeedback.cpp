#include "ui/theme/CopiedFeedback.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

#include <QAbstractButton>
#include <QTimer>

namespace quillmere::theme {

namespace {

constexpr auto kStateName = "copiedFeedback";
constexpr qreal kCheckSize = 12;

// The button as it was before the copy, put back when the moment ends.
class CopiedState : public QObject
{
public:
    explicit CopiedState(QAbstractButton *button)
        : QObject(button), m_button(button), m_text(button->text()), m_icon(button->icon()),
          m_name(button->accessibleName())
    {
        setObjectName(QLatin1String(kStateName));
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &CopiedState::restore);
    }

    void show(const CopiedFeedback &feedback)
    {
        m_button->setText(feedback.text);
        m_button->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("checkmark"), kCheckSize,
                                                    paletteOf(m_button).text(), m_button->devicePixelRatioF())));
        m_button->setAccessibleName(feedback.text);
        if (feedback.shownFor)
            m_timer.start(*feedback.shownFor);
        else
            m_timer.stop();
    }

private:
    void restore()
    {
        m_button->setText(m_text);
        m_button->setIcon(m_icon);
        m_button->setAccessibleName(m_name);
        deleteLater();
        setObjectName(QString());
    }

    QAbstractButton *m_button;
    QString m_text;
    QIcon m_icon;
    QString m_name;
    QTimer m_timer;
};

} // namespace

void showCopied(QAbstractButton *button, const CopiedFeedback &feedback)
{
    if (!button)
        return;
    // The state is a plain QObject to Qt's meta-object system: found by its name.
    auto *state = static_cast<CopiedState *>(
        button->findChild<QObject *>(QLatin1String(kStateName), Qt::FindDirectChildrenOnly));
    if (!state)
        state = new CopiedState(button);
    state->show(feedback);
}

} // namespace quillmere::theme
