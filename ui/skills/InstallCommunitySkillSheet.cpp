#include "ui/skills/InstallCommunitySkillSheet.h"

#include "model/WorkspaceModel.h"
#include "ui/skills/SkillsWidgets.h"
#include "ui/skills/logic/SkillsPageRules.h"
#include "ui/theme/BoardDropdown.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Glass.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"
#include "ui/theme/core/ViewLog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::skills {

using namespace theme;

namespace {

QPushButton *sheetButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    theme::setGlassAction(button, GlassAction{.prominent = false,
                                              .height = 30,
                                              .cornerRadius = std::nullopt,
                                              .usesAccentOutline = false,
                                              .destructive = false});
    button->setAutoDefault(false);
    return button;
}

QVBoxLayout *choice(const QString &caption, QWidget *control, QWidget *parent, RoleLabel **captionLabel = nullptr)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(7);
    auto *label = new RoleLabel(caption, TextStyle::callout, RoleLabel::Role::text, parent, QFont::DemiBold);
    column->addWidget(label);
    column->addWidget(control, 0, Qt::AlignLeft);
    if (captionLabel)
        *captionLabel = label;
    return column;
}

} // namespace

InstallCommunitySkillSheet::InstallCommunitySkillSheet(WorkspaceModel &model, CommunitySkill skill, std::string agent,
                                                       std::function<void(const WorkItem &)> onStart,
                                                       QWidget *parent)
    : SheetView(model, kWidth, 28, 18, parent), m_skill(std::move(skill)), m_agent(std::move(agent)),
      m_onStart(std::move(onStart))
{
    setObjectName(QStringLiteral("installCommunitySkill"));
    const QString agentName = skills::agentName(m_agent);
    QVBoxLayout *column = this->column();

    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(new RoleLabel(QStringLiteral("Install ") + shownText(m_skill.title), TextStyle::emptyTitle,
                                     RoleLabel::Role::text, body(), QFont::DemiBold));
    m_link = new RepositoryLink(QStringLiteral("github.com/") + shownText(m_skill.repository),
                                QStringLiteral("arrow.up.right"), sourceLink(m_skill.source), body());
    m_link->setObjectName(QStringLiteral("sourceLink"));
    m_link->setFont(codeFont(TextStyle::callout));
    connect(m_link, &RepositoryLink::activated, this, [this](const QUrl &url) { openSourceLink(this, url); });
    heading->addWidget(m_link, 0, Qt::AlignLeft);
    column->addLayout(heading);

    column->addWidget(new RoleLabel(shownText(m_skill.description) + QStringLiteral(" Made by ")
                                        + shownText(m_skill.maker) + QStringLiteral(". Quillmere hands this to ")
                                        + agentName
                                        + QStringLiteral(", which installs it from the maker’s repository. Quillmere "
                                                         "downloads nothing itself."),
                                    TextStyle::body, RoleLabel::Role::muted, body()));

    auto *segments = new QWidget(body());
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_everyProject = sheetButton(QStringLiteral("Every project"), segments);
    m_thisProject = sheetButton(QStringLiteral("This project only"), segments);
    auto *scopes = new QButtonGroup(segments);
    for (QPushButton *segment : {m_everyProject, m_thisProject}) {
        segment->setCheckable(true);
        scopes->addButton(segment);
        segmentRow->addWidget(segment);
    }
    m_everyProject->setObjectName(QStringLiteral("scopeGlobal"));
    m_thisProject->setObjectName(QStringLiteral("scopeProject"));
    m_everyProject->setChecked(true);
    segments->setAccessibleName(QStringLiteral("Available in"));
    connect(m_everyProject, &QPushButton::clicked, this, [this] { setScope("global"); });
    connect(m_thisProject, &QPushButton::clicked, this, [this] { setScope("project"); });

    m_boards = new theme::BoardDropdown<std::string>(
        QStringLiteral("Project"), QStringLiteral("rectangle.split.3x1"), {}, std::string(),
        [this](const std::string &id) {
            const auto name = m_boardNames.find(id);
            return name == m_boardNames.end() ? QString() : name->second;
        },
        body());
    m_boards->setObjectName(QStringLiteral("projectPicker"));
    m_boards->setCompact(true);
    connect(m_boards, &theme::BoardDropdownBase::chosen, this, [this] { setBoard(m_boards->selection()); });

    auto *choices = new QHBoxLayout;
    choices->setSpacing(24);
    choices->addLayout(choice(QStringLiteral("Available in"), segments, body()), 0);
    choices->addLayout(choice(QStringLiteral("Track the task in"), m_boards, body(), &m_boardCaption), 0);
    choices->addStretch(1);
    column->addLayout(choices);

    auto *steps = new QVBoxLayout;
    steps->setSpacing(7);
    steps->addWidget(new RoleLabel(agentName + QStringLiteral(" will"), TextStyle::callout, RoleLabel::Role::text,
                                   body(), QFont::DemiBold));
    auto *box = new theme::SurfaceFrame(14, body());
    m_steps = box;
    auto *list = new QVBoxLayout(box);
    list->setContentsMargins(14, 14, 14, 14);
    list->setSpacing(9);
    m_command = new QLabel(QStringLiteral("…"), box);
    m_command->setObjectName(QStringLiteral("installCommand"));
    m_command->setTextFormat(Qt::PlainText);
    m_command->setWordWrap(true);
    m_command->setFont(codeFont(TextStyle::callout));
    m_command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString texts[] = {QStringLiteral("Read the install steps in the repository’s README."),
                             QStringLiteral("Run the maker’s installer:"),
                             QStringLiteral("Ask you before anything beyond that, then list what it added.")};
    for (int i = 0; i < 3; ++i) {
        auto *line = new QHBoxLayout;
        line->setSpacing(9);
        auto *number =
            new RoleLabel(QString::number(i + 1) + QLatin1Char('.'), TextStyle::body, RoleLabel::Role::muted, box);
        line->addWidget(number, 0, Qt::AlignTop);
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        text->addWidget(new RoleLabel(texts[i], TextStyle::body, RoleLabel::Role::text, box));
        if (i == 1)
            text->addWidget(m_command);
        line->addLayout(text, 1);
        list->addLayout(line);
    }
    steps->addWidget(box);
    column->addLayout(steps);

    m_copy = sheetButton(QStringLiteral("Copy prompt"), footer());
    m_copy->setObjectName(QStringLiteral("copyPrompt"));
    m_copy->setToolTip(QStringLiteral("Copy the same instructions for another agent"));
    theme::setButtonSymbol(m_copy, QStringLiteral("doc.on.doc"));
    connect(m_copy, &QPushButton::clicked, this, &InstallCommunitySkillSheet::copyPrompt);
    m_cancel = makeCancelButton();
    theme::setGlassAction(m_cancel, GlassAction{.prominent = false,
                                                .height = 30,
                                                .cornerRadius = std::nullopt,
                                                .usesAccentOutline = false,
                                                .destructive = false});
    m_install = new QPushButton(footer());
    m_install->setObjectName(QStringLiteral("installWithAgent"));
    theme::glassPrimary(m_install, false);
    connect(m_install, &QPushButton::clicked, this, &InstallCommunitySkillSheet::install);
    auto *row = new QHBoxLayout;
    footerColumn()->addLayout(row);
    row->setSpacing(8);
    row->addWidget(m_copy, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addWidget(m_install, 0, Qt::AlignVCenter);

    // Return installs, but only through the enabled button; only inside
    // this sheet, so no other part of the window shares the key with it.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WidgetWithChildrenShortcut);
        connect(enter, &QShortcut::activated, this, &InstallCommunitySkillSheet::install);
    }
    // The project list follows the snapshot; the choice stays.
    connect(&m_model.store(), &WorkspaceStore::workspaceChanged, this, [this] {
        fillBoards();
        refreshControls();
    });

    fillBoards();
    updateLook();
    refreshControls();
    fetchPlan();
}

void InstallCommunitySkillSheet::fillBoards()
{
    m_boardNames.clear();
    std::vector<std::string> ids;
    const auto &workspace = m_model.store().workspace();
    if (!workspace) {
        m_boards->setChoices({});
        return;
    }
    for (const Board &board : workspace->boards) {
        ids.push_back(board.id);
        m_boardNames.emplace(board.id, shownText(board.name));
    }
    m_boards->setChoices(std::move(ids));
    if (m_board.empty()) {
        // The selected project when it is one of the projects listed, else the first.
        const std::string &selected = workspace->selectedBoard;
        const bool listed = std::any_of(workspace->boards.begin(), workspace->boards.end(),
                                        [&](const Board &b) { return b.id == selected; });
        if (listed && !selected.empty())
            m_board = selected;
        else if (!workspace->boards.empty())
            m_board = workspace->boards.front().id;
    }
    m_boards->setSelection(m_board);
}

void InstallCommunitySkillSheet::setScope(const std::string &scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    refreshControls();
    fetchPlan();
}

void InstallCommunitySkillSheet::setBoard(const std::string &boardId)
{
    if (boardId == m_board)
        return;
    m_board = boardId;
    refreshControls();
}

void InstallCommunitySkillSheet::refreshControls()
{
    m_everyProject->setChecked(m_scope == "global");
    m_thisProject->setChecked(m_scope != "global");
    m_boardCaption->setText(m_scope == "global" ? QStringLiteral("Track the task in") : QStringLiteral("Project"));
    m_command->setText(m_plan ? shownText(m_plan->command) : QStringLiteral("…"));
    m_copy->setEnabled(m_plan.has_value());
    m_copy->setText(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy prompt"));
    theme::setButtonSymbol(m_copy, m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_install->setText(m_sending ? QStringLiteral("Sending…")
                                 : QStringLiteral("Install with ") + skills::agentName(m_agent));
    m_install->setEnabled(m_plan.has_value() && !m_board.empty() && !m_sending);
    setError(m_error);
}

void InstallCommunitySkillSheet::setSheetError(std::optional<std::string> error)
{
    m_error = std::move(error);
    refreshControls();
}

void InstallCommunitySkillSheet::install()
{
    if (!m_install->isEnabled())
        return;
    send();
}

void InstallCommunitySkillSheet::copyPrompt()
{
    if (!m_plan)
        return;
    // The clipboard cannot report a refused write: the copy counts as made.
    QGuiApplication::clipboard()->setText(QString::fromStdString(m_plan->notes));
    m_copied = true;
    refreshControls();
}

void InstallCommunitySkillSheet::cancel()
{
    if (sheets::SheetOverlay *overlay = sheets::SheetOverlay::of(this))
        overlay->dismiss(this);
}

void InstallCommunitySkillSheet::updateLook()
{
    const theme::Palette palette = theme::paletteOf(this);
    m_steps->setFill(palette.wellShade());
    QPalette colours = m_command->palette();
    colours.setColor(QPalette::WindowText, palette.actionAccent());
    m_command->setPalette(colours);
}

QCoro::Task<> InstallCommunitySkillSheet::fetchPlan()
{
    QPointer<InstallCommunitySkillSheet> self(this);
    auto request = ops::communitySkillPlan(m_skill.id, m_agent, m_scope);
    try {
        std::optional<CommunityInstallPlan> plan = co_await m_model.send(std::move(request));
        if (!self)
            co_return;
        // The last reply to arrive is the one shown, whatever scope it was for.
        self->m_plan = std::move(plan);
        self->refreshControls();
    } catch (...) {
        if (self)
            self->setSheetError(describeFailure(std::current_exception()));
    }
}

QCoro::Task<> InstallCommunitySkillSheet::send()
{
    QPointer<InstallCommunitySkillSheet> self(this);
    WorkspaceModel *model = &m_model;
    // The sheet may be closed while the request runs: the task reaches the page all the same.
    const std::function<void(const WorkItem &)> onStart = m_onStart;
    m_sending = true;
    setSheetError(std::nullopt);
    auto request = ops::installCommunitySkill(m_skill.id, m_agent, m_scope, m_board);
    std::optional<std::string> failure;
    try {
        const ItemResponse reply = co_await model->send(std::move(request));
        try {
            co_await model->store().refresh();
        } catch (...) {
            // The task exists; the next refresh brings it.
            qCInfo(lcWorkspaceViews, "The refresh after installing a skill failed: %s",
                   describeFailure(std::current_exception()).c_str());
        }
        if (onStart)
            onStart(reply.task);
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_sending = false;
    if (failure)
        self->m_error = std::move(failure);
    self->refreshControls();
}

} // namespace quillmere::skills

#include "moc_InstallCommunitySkillSheet.cpp"
