#include "ui/settings/AgentSkillSection.h"

#include "ui/settings/SettingsControls.h"
#include "ui/theme/AgentBrandLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::settings {

using namespace theme;

AgentSkillSection::AgentSkillSection(WorkspaceModel &model, platform::FileRevealer *revealer, QWidget *parent)
    : QWidget(parent), m_state(new AgentSkillState(model, revealer, this)), m_rows(new QWidget(this)),
      m_rowsLayout(new QVBoxLayout(m_rows)),
      m_sessionNote(new RoleLabel(QStringLiteral("New agent sessions will load it."), TextStyle::caption,
                                  RoleLabel::Role::muted)),
      m_showInFiles(new QPushButton(QStringLiteral("Show in Files"), this))
{
    setObjectName(QStringLiteral("agentSkillSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);

    auto *header = new QVBoxLayout;
    header->setSpacing(3);
    auto *title = new RoleLabel(QStringLiteral("Agent skill"), TextStyle::headline, RoleLabel::Role::text, this);
    title->setAccessibleName(title->text());
    header->addWidget(title);
    header->addWidget(new RoleLabel(QStringLiteral("Teaches your agent Quillmere\u2019s tools and when to use them."),
                                    TextStyle::callout, RoleLabel::Role::muted, this));
    column->addLayout(header);

    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    column->addWidget(m_rows);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(12);
    m_sessionNote->setParent(this);
    m_sessionNote->setWordWrap(false);
    m_sessionNote->hide();
    footer->addWidget(m_sessionNote, 0, Qt::AlignVCenter);
    m_showInFiles->setObjectName(QStringLiteral("skillShowInFiles"));
    m_showInFiles->setAccessibleName(m_showInFiles->text());
    m_showInFiles->setAutoDefault(false);
    footer->addWidget(m_showInFiles, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    column->addLayout(footer);

    connect(m_showInFiles, &QPushButton::clicked, m_state, &AgentSkillState::showInFiles);
    connect(m_state, &AgentSkillState::changed, this, &AgentSkillSection::rebuild);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_state->refresh();
    });
}

void AgentSkillSection::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_state->refresh();
}

QWidget *AgentSkillSection::line(const std::string &agentId) const
{
    return m_rows->findChild<QWidget *>(QStringLiteral("skillLine-") + QString::fromStdString(agentId),
                                        Qt::FindDirectChildrenOnly);
}

void AgentSkillSection::rebuild()
{
    // Deferred: the Install button that started this may still be emitting.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
    const auto &rows = m_state->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            m_rowsLayout->addWidget(new Divider(Qt::Horizontal, m_rows));
        m_rowsLayout->addWidget(makeLine(rows[i]));
    }
    m_sessionNote->setVisible(m_state->installedThisSession());
}

QWidget *AgentSkillSection::makeLine(const SkillRow &row)
{
    auto *line = new QWidget(m_rows);
    line->setObjectName(QStringLiteral("skillLine-") + QString::fromStdString(row.id));
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);

    auto *leading = new QVBoxLayout;
    leading->setSpacing(3);
    const QString title = QString::fromStdString(row.title);
    auto *brand = new AgentBrandLabel(row.brand, title, 16, line);
    brand->setFont(textFont(TextStyle::body));
    leading->addWidget(brand);
    auto *path = new ElidedLabel(RoleLabel::Role::muted, TextStyle::caption, Qt::ElideMiddle, line, true);
    path->setObjectName(QStringLiteral("skillPath"));
    path->setFullText(QString::fromStdString(settings::pathLabel(row)));
    path->setToolTip(shownToolTip(QString::fromStdString(row.path)));
    leading->addWidget(path);
    if (const auto failure = m_state->failures().find(row.id); failure != m_state->failures().end()) {
        auto *text = new ElidedLabel(RoleLabel::Role::danger, TextStyle::caption, Qt::ElideRight, line);
        text->setObjectName(QStringLiteral("skillFailure"));
        text->setFullText(QString::fromStdString(failure->second));
        leading->addWidget(text);
    }
    layout->addLayout(leading, 1);
    layout->addSpacing(12);

    if (m_state->busy() == row.id) {
        auto *progress = new QProgressBar(line);
        progress->setObjectName(QStringLiteral("skillInstalling"));
        progress->setAccessibleName(QStringLiteral("Installing"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(40, 6);
        layout->addWidget(progress, 0, Qt::AlignVCenter);
    } else if (row.present) {
        auto *installed = new SymbolText(QStringLiteral("checkmark"), QStringLiteral("Installed"),
                                         RoleLabel::Role::muted, TextStyle::callout, line);
        installed->setObjectName(QStringLiteral("skillInstalled"));
        layout->addWidget(installed, 0, Qt::AlignVCenter);
    } else {
        auto *install = new QPushButton(QStringLiteral("Install"), line);
        install->setObjectName(QStringLiteral("skillInstall"));
        install->setAccessibleName(QStringLiteral("Install the Quillmere skill for ") + title);
        install->setAutoDefault(false);
        install->setEnabled(!m_state->busy());
        connect(install, &QPushButton::clicked, this, [this, id = row.id] { m_state->install(id); });
        layout->addWidget(install, 0, Qt::AlignVCenter);
    }
    return line;
}

} // namespace quillmere::settings

#include "moc_AgentSkillSection.cpp"
