#include "ui/settings/ConnectionIntroduction.h"

#include "model/WorkspaceModel.h"
#include "ui/sheets/ReviewInvitation.h"
#include "ui/theme/Artwork.h"
#include "ui/theme/Glass.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace Artwork = quillmere::theme::Artwork;

namespace quillmere::settings {

using namespace theme;

ConnectionIntroduction::ConnectionIntroduction(WorkspaceModel &model, QWidget *parent)
    : sheets::SheetView(model, 480, 26, 16, parent), m_notNow(makeCancelButton(QStringLiteral("Not now"))),
      m_setUp(new QPushButton(QStringLiteral("Set up connection"), body()))
{
    setObjectName(QStringLiteral("connectionIntroduction"));
    auto *icon = new QLabel(body());
    icon->setPixmap(Artwork::applicationIcon(48, devicePixelRatioF()));
    icon->setFixedSize(48, 48);
    icon->setScaledContents(true);
    icon->setAccessibleName(QString());
    column()->addWidget(icon);

    m_title = new RoleLabel(QStringLiteral("Use Quillmere from your agent"), TextStyle::introTitle,
                            RoleLabel::Role::text, body());
    m_title->setObjectName(QStringLiteral("introductionTitle"));
    m_title->setAccessibleName(m_title->text());
    column()->addWidget(m_title);
    column()->addWidget(new RoleLabel(QStringLiteral("Use MCP to let Claude Code, Codex, Gemini CLI, or Claude chat "
                                                     "read and edit your projects and tasks on this computer."),
                                      TextStyle::body, RoleLabel::Role::text, body()));

    auto *examples = new QVBoxLayout;
    examples->setSpacing(8);
    const QString lines[] = {
        QStringLiteral("Try asking"),
        QStringLiteral("\u201CList my Quillmere projects.\u201D"),
        QStringLiteral("\u201CWhich tasks are marked urgent?\u201D"),
        QStringLiteral("\u201CShow me the latest comments on my most recent task.\u201D"),
    };
    for (const QString &line : lines) {
        const bool heading = &line == &lines[0];
        auto *label = new RoleLabel(line, TextStyle::body, RoleLabel::Role::text, body(),
                                    heading ? QFont::DemiBold : QFont::Normal);
        label->setObjectName(heading ? QStringLiteral("introductionExamplesHeading")
                                     : QStringLiteral("introductionExample"));
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        examples->addWidget(label);
    }
    column()->addLayout(examples);
    column()->addWidget(new Divider(Qt::Horizontal, body()));
    column()->addWidget(new RoleLabel(QStringLiteral("Your AI provider may receive the task details your agent reads. "
                                                     "You can turn access off in Settings \u2192 Agent connection."),
                                      TextStyle::callout, RoleLabel::Role::muted, body()));

    m_notNow->setObjectName(QStringLiteral("introductionNotNow"));
    m_notNow->setAccessibleName(m_notNow->text());
    m_setUp->setObjectName(QStringLiteral("introductionSetUp"));
    m_setUp->setAccessibleName(m_setUp->text());
    m_setUp->setAutoDefault(false);
    setGlassAction(m_setUp, GlassAction{.prominent = true,
                                        .height = 30,
                                        .cornerRadius = std::nullopt,
                                        .usesAccentOutline = false,
                                        .destructive = false});
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_notNow, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(m_setUp, 0, Qt::AlignVCenter);
    footerColumn()->addLayout(buttons);

    // Return is the sheet's default action, as Escape is its cancel.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &ConnectionIntroduction::setUp);
    }
    connect(m_setUp, &QPushButton::clicked, this, &ConnectionIntroduction::setUp);
    updateLook();
}

void ConnectionIntroduction::updateLook()
{
    m_title->setFont(paletteOf(this).display(TextStyle::introTitle, QFont::DemiBold));
}

void ConnectionIntroduction::setUp()
{
    m_model.window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::connectionSetup));
}

} // namespace quillmere::settings

#include "moc_ConnectionIntroduction.cpp"
