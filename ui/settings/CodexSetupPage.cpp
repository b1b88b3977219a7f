#include "ui/settings/CodexSetupPage.h"

#include "ui/settings/logic/ConnectionSetupState.h"
#include "ui/theme/ElidedLabel.h"
#include "ui/theme/RoleLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::settings {

using namespace theme;
using namespace quillmere::settings::setup;

CodexSetupPage::CodexSetupPage(ConnectionSetupState &state) : ClientSetupPage(state)
{
    column()->addWidget(step("1. In Codex, open Settings \u2192 MCP servers and add a server."));
    column()->addWidget(step("2. Choose STDIO and copy the fields below. Save, then reload the MCP connection."));
    m_fields = new QWidget(this);
    m_fieldsLayout = columnOf(m_fields, 9);
    m_fields->hide();
    column()->addWidget(m_fields);
    QPushButton *open = openButton(Agent::codex, QStringLiteral("Open Codex"), settings::kCodexApplication);
    addButtonRow({open});
}

QWidget *CodexSetupPage::fieldRow(const std::string &id) const
{
    return m_fields->findChild<QWidget *>(QStringLiteral("field-") + QString::fromStdString(id),
                                          Qt::FindDirectChildrenOnly);
}

void CodexSetupPage::updateFields()
{
    if (m_state.fields() == m_shownFields)
        return;
    m_shownFields = m_state.fields();
    while (QLayoutItem *item = m_fieldsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const SetupField &field : m_shownFields) {
        auto *row = new QWidget(m_fields);
        row->setObjectName(QStringLiteral("field-") + QString::fromStdString(field.id));
        auto *layout = rowOf(row);
        const QString label = QString::fromStdString(field.label);
        auto *name = new RoleLabel(label, TextStyle::callout, RoleLabel::Role::text, row, QFont::Medium);
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(false);
        layout->addWidget(name, 0, Qt::AlignVCenter);
        auto *value = new ElidedLabel(RoleLabel::Role::muted, TextStyle::callout, Qt::ElideMiddle, row);
        value->setObjectName(QStringLiteral("fieldValue"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFullText(QString::fromStdString(field.value));
        layout->addWidget(value, 1, Qt::AlignVCenter);
        auto *copy = new QPushButton(QStringLiteral("Copy"), row);
        copy->setObjectName(QStringLiteral("fieldCopy"));
        copy->setAccessibleName(QStringLiteral("Copy ") + label);
        copy->setAutoDefault(false);
        layout->addWidget(copy, 0, Qt::AlignVCenter);
        connect(copy, &QPushButton::clicked, this, [this, field, copy] {
            emit copying(copy);
            m_state.copyField(field);
        });
        m_fieldsLayout->addWidget(row);
    }
    m_fields->setVisible(!m_shownFields.empty());
}

} // namespace quillmere::settings

#include "moc_CodexSetupPage.cpp"
