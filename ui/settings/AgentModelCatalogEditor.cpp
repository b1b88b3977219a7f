#include "ui/settings/AgentModelCatalogEditor.h"

#include "ui/settings/logic/ModelCatalogState.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QCloseEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::settings {

using namespace theme;

namespace {

constexpr int kWidth = 630;

quillmere::Agent brandOf(pairwell::PhoneAgent agent)
{
    switch (agent) {
    case pairwell::PhoneAgent::claude:
        return quillmere::Agent::claude;
    case pairwell::PhoneAgent::codex:
        return quillmere::Agent::codex;
    case pairwell::PhoneAgent::gemini:
        return quillmere::Agent::gemini;
    }
    return quillmere::Agent::claude;
}

QString noteFor(pairwell::PhoneAgent agent)
{
    if (agent == pairwell::PhoneAgent::gemini)
        return QStringLiteral("Agent default sends the first Gemini model listed here. A custom model must be supported "
                              "by Gemini and your Google plan.");
    return QStringLiteral(
        "Agent default is always available. A custom model must be supported by its agent and your account.");
}

} // namespace

AgentModelCatalogEditor::AgentModelCatalogEditor(quillmere::WorkspaceModel &model, QWidget *parent)
    : sheets::SheetView(model, kWidth, 24, 16, parent), m_state(new ModelCatalogState(model, this)),
      m_agent(new BoardDropdown<pairwell::PhoneAgent>(
          QStringLiteral("Agent"), QStringLiteral("terminal"),
          {pairwell::PhoneAgent::claude, pairwell::PhoneAgent::codex, pairwell::PhoneAgent::gemini},
          pairwell::PhoneAgent::codex,
          [](const pairwell::PhoneAgent &a) { return QString::fromUtf8(pairwell::title(a)); }, body())),
      m_list(new ThemedScrollView(Qt::Vertical, body())), m_rowsHost(new QWidget), m_rows(new QVBoxLayout(m_rowsHost)),
      m_add(new QPushButton(QStringLiteral("Add model"), body())),
      m_defaults(new QPushButton(QStringLiteral("Use current defaults"), body())),
      m_note(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, body())),
      m_error(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, body())),
      m_reload(new QPushButton(QStringLiteral("Reload and discard edits"), body())),
      m_save(new QPushButton(QStringLiteral("Save"), footer())),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), body()))
{
    setObjectName(QStringLiteral("agentModelCatalogEditor"));
    auto *header = new QHBoxLayout;
    auto *title = new RoleLabel(QStringLiteral("Agent models"), TextStyle::sheetTitle, RoleLabel::Role::text, body(),
                                QFont::DemiBold);
    title->setFont(paletteOf(this).display(TextStyle::sheetTitle, QFont::DemiBold));
    title->setAccessibleName(title->text());
    title->setAccessibleDescription(QStringLiteral("heading"));
    header->addWidget(title, 1);
    m_cancel->setMinimumWidth(72);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &sheets::SheetView::requestCancel);
    header->addWidget(m_cancel, 0, Qt::AlignVCenter);
    column()->addLayout(header);
    column()->addWidget(new RoleLabel(QStringLiteral("Your phone and tablet receive this list from your computer. App "
                                                     "updates add current models while keeping your custom names, "
                                                     "models, and hidden choices."),
                                      TextStyle::body, RoleLabel::Role::muted, body()));
    m_agent->setCompact(true);
    m_agent->setAgentBrand(brandOf);
    m_agent->setAccessibleName(QStringLiteral("Agent"));
    connect(m_agent, &BoardDropdownBase::selectionChanged, this, [this] { m_state->setAgent(m_agent->selection()); });
    column()->addWidget(m_agent, 0, Qt::AlignLeft);

    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    // It takes focus so the keyboard can scroll a long list.
    m_list->setAccessibleName(QStringLiteral("Models"));
    static_cast<ThemedScrollView *>(m_list)->setTrackRole(&sheets::SheetOverlay::sheetBackground);
    m_rows->setContentsMargins(0, 0, 5, 0);
    m_rows->setSpacing(12);
    m_rows->addStretch(1);
    m_list->setWidget(m_rowsHost);
    column()->addWidget(m_list);

    auto *rowButtons = new QHBoxLayout;
    m_add->setAccessibleName(m_add->text());
    connect(m_add, &QPushButton::clicked, this, [this] { m_state->addModel(); });
    m_defaults->setAccessibleName(m_defaults->text());
    connect(m_defaults, &QPushButton::clicked, m_state, &ModelCatalogState::useCurrentDefaults);
    rowButtons->addWidget(m_add);
    rowButtons->addWidget(m_defaults);
    rowButtons->addStretch(1);
    column()->addLayout(rowButtons);
    column()->addWidget(m_note);
    m_error->setObjectName(QStringLiteral("catalogError"));
    column()->addWidget(m_error);
    connect(m_reload, &QPushButton::clicked, this, [this] { m_state->load(); });
    column()->addWidget(m_reload, 0, Qt::AlignLeft);

    glassPrimary(m_save);
    m_save->setMinimumWidth(72);
    connect(m_save, &QPushButton::clicked, m_state, &ModelCatalogState::save);
    buttonRow(nullptr, m_save);

    connect(m_state, &ModelCatalogState::changed, this, &AgentModelCatalogEditor::refreshView);
    connect(m_state, &ModelCatalogState::saved, this, [this] { sheets::closeSheet(this, m_model); });
    refreshView();
}

std::vector<std::pair<QLineEdit *, QLineEdit *>> AgentModelCatalogEditor::fields() const
{
    std::vector<std::pair<QLineEdit *, QLineEdit *>> out;
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget *row = m_rows->itemAt(i)->widget())
            out.emplace_back(row->findChild<QLineEdit *>(QStringLiteral("modelTitle")),
                             row->findChild<QLineEdit *>(QStringLiteral("modelID")));
    return out;
}

void AgentModelCatalogEditor::showEvent(QShowEvent *event)
{
    sheets::SheetView::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        m_state->load();
    }
}

void AgentModelCatalogEditor::closeEvent(QCloseEvent *event)
{
    if (isBusy())
        event->ignore();
    else
        sheets::SheetView::closeEvent(event);
}

void AgentModelCatalogEditor::refreshView()
{
    setBusy(m_state->busy());
    m_cancel->setEnabled(!m_state->busy());
    m_agent->setSelection(m_state->agent());
    m_defaults->setEnabled(m_state->catalog().has_value());
    m_save->setEnabled(m_state->canSave());
    m_note->setText(noteFor(m_state->agent()));
    const auto &error = m_state->error();
    m_error->setText(error ? shownText(*error) : QString());
    m_error->setVisible(error.has_value());
    m_reload->setVisible(error.has_value());
    rebuildRows();
}

void AgentModelCatalogEditor::rebuildRows()
{
    const std::vector<EditableModel> shown = m_state->shownRows();
    std::vector<std::uint64_t> ids;
    for (const EditableModel &row : shown)
        ids.push_back(row.id);
    m_list->setFixedHeight(quillmere::settings::viewportHeight(shown.size()));
    // Typing changes no row's identity, so the field being typed in stays.
    if (ids == m_shownIds)
        return;
    m_shownIds = ids;
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (std::size_t i = 0; i < ids.size(); ++i)
        m_rows->insertWidget(int(i), makeRow(ids[i]));
}

QWidget *AgentModelCatalogEditor::makeRow(std::uint64_t id)
{
    const auto rows = m_state->rows();
    const auto found = std::find_if(rows.begin(), rows.end(), [id](const EditableModel &r) { return r.id == id; });
    auto *card = new SurfaceFrame(10, m_rowsHost);
    auto *stack = new QVBoxLayout(card);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    auto *title = new QLineEdit(QString::fromStdString(found->title), card);
    title->setObjectName(QStringLiteral("modelTitle"));
    title->setPlaceholderText(QStringLiteral("Display name"));
    title->setAccessibleName(QStringLiteral("Model display name"));
    title->setFrame(false);
    auto *modelID = new QLineEdit(QString::fromStdString(found->modelID), card);
    modelID->setObjectName(QStringLiteral("modelID"));
    modelID->setPlaceholderText(QStringLiteral("Model ID"));
    modelID->setAccessibleName(QStringLiteral("Model ID"));
    modelID->setFont(codeFont(TextStyle::caption));
    modelID->setFrame(false);
    auto *hide = new IconButton(QStringLiteral("minus.circle"), QStringLiteral("Hide model"), card);
    hide->setToolTip(QStringLiteral("Hide this model from your choices"));
    const auto edited = [this, id, title, modelID] {
        m_state->edit(id, modelID->text().toStdString(), title->text().toStdString());
    };
    connect(title, &QLineEdit::textEdited, this, edited);
    connect(modelID, &QLineEdit::textEdited, this, edited);
    connect(hide, &IconButton::clicked, this, [this, id] { m_state->hide(id); });
    auto *line = new QHBoxLayout;
    line->addWidget(title, 1);
    line->addWidget(hide);
    stack->addLayout(line);
    stack->addWidget(modelID);
    return card;
}

} // namespace quillmere::settings

#include "moc_AgentModelCatalogEditor.cpp"
