#include "ui/settings/ClientSetupPage.h"

#include "ui/settings/logic/ConnectionSetupState.h"
#include "ui/theme/RoleLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace quillmere::theme;

namespace quillmere::settings::setup {

QString text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

RoleLabel *selectable(RoleLabel *label)
{
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QVBoxLayout *columnOf(QWidget *widget, int spacing)
{
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QHBoxLayout *rowOf(QWidget *widget)
{
    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

QPushButton *button(const QString &title, QWidget *parent)
{
    auto *b = new QPushButton(title, parent);
    b->setAccessibleName(title);
    b->setAutoDefault(false);
    return b;
}

} // namespace quillmere::settings::setup

namespace quillmere::settings {

using namespace quillmere::settings::setup;

ClientSetupPage::ClientSetupPage(quillmere::settings::ConnectionSetupState &state)
    : QWidget(nullptr), m_state(state), m_column(columnOf(this, 9))
{
}

RoleLabel *ClientSetupPage::step(const char *utf8)
{
    auto *label = new RoleLabel(QString::fromUtf8(utf8), TextStyle::callout, RoleLabel::Role::text, this);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton *ClientSetupPage::brandButton(quillmere::Agent agent, const QString &title)
{
    QPushButton *b = button(title, this);
    b->setIconSize(QSize(16, 16));
    m_brandButtons.emplace_back(b, agent);
    return b;
}

QPushButton *ClientSetupPage::openButton(quillmere::Agent agent, const QString &title, std::string_view identifier)
{
    QPushButton *b = brandButton(agent, title);
    b->setVisible(m_state.canOpenApp(identifier));
    connect(b, &QPushButton::clicked, this, [this, id = std::string(identifier)] { openApp(id); });
    return b;
}

void ClientSetupPage::addButtonRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = rowOf();
    for (QPushButton *b : buttons)
        row->addWidget(b);
    row->addStretch(1);
    m_column->addLayout(row);
}

void ClientSetupPage::openApp(std::string_view identifier)
{
    m_state.openApp(std::string(identifier));
}

} // namespace quillmere::settings

#include "moc_ClientSetupPage.cpp"
