#include "ui/task/inspector/InspectorPlanSection.h"

#include "ui/task/details/TaskDetails.h"
#include "ui/task/inspector/InspectorParts.h"
#include "ui/task/inspector/logic/InspectorRules.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::task {

using namespace theme;

namespace {

QWidget *planLine(const inspector::PlanLine &line, QWidget *parent)
{
    using Kind = inspector::PlanLine::Kind;
    const Palette palette = paletteOf(parent);
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const char *symbol = line.kind == Kind::done     ? "checkmark"
                         : line.kind == Kind::open   ? "circle"
                         : line.kind == Kind::bullet ? "circle.fill"
                                                     : nullptr;
    const bool muted = line.kind == Kind::done;
    if (symbol) {
        auto *mark = new QLabel(row);
        mark->setPixmap(icons::symbolPixmap(QString::fromLatin1(symbol), 10, muted ? palette.muted() : palette.text(),
                                            row->devicePixelRatioF()));
        layout->addWidget(mark, 0, Qt::AlignTop);
    }
    auto *text =
        new RoleLabel(shownText(line.text), TextStyle::body, muted ? RoleLabel::Role::muted : RoleLabel::Role::text,
                      row, line.kind == Kind::heading ? QFont::DemiBold : QFont::Normal);
    text->setObjectName(QStringLiteral("planLine"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

InspectorPlanSection::InspectorPlanSection(WorkspaceModel &model, WorkItem task, QWidget *parent)
    : QWidget(parent), m_model(model), m_task(std::move(task)), m_button(new QPushButton(this)),
      m_lines(new QVBoxLayout)
{
    auto *plan = new QVBoxLayout(this);
    plan->setContentsMargins(0, 0, 0, 0);
    plan->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->addWidget(inspectorHeading(QStringLiteral("Plan"), this));
    header->addStretch(1);
    m_button->setObjectName(QStringLiteral("taskInspectorPlan"));
    // Tinted by the theme the button is drawn in: the section is made before
    // it joins the window, whose dark theme a tint taken now would miss.
    theme::setButtonSymbol(m_button, QStringLiteral("doc.text"));
    connect(m_button, &QPushButton::clicked, this, &InspectorPlanSection::openPlan);
    header->addWidget(m_button);
    plan->addLayout(header);
    m_lines->setSpacing(10);
    plan->addLayout(m_lines);
}

void InspectorPlanSection::setTask(const WorkItem &task)
{
    m_task = task;
    m_button->setText(inspector::planButtonTitle(m_task.planMarkdown));
    m_button->setAccessibleName(m_button->text());
    clearRows(m_lines);
    for (const auto &line : inspector::planLines(m_task.planMarkdown.value_or("")))
        m_lines->addWidget(planLine(line, this));
    if (!m_task.planMarkdown || m_task.planMarkdown->empty())
        m_lines->addWidget(new RoleLabel(QStringLiteral("Add a plan when this task needs one."), TextStyle::body,
                                         RoleLabel::Role::muted, this));
}

QStringList InspectorPlanSection::texts() const
{
    QStringList texts;
    for (auto *label : findChildren<RoleLabel *>())
        texts << label->text();
    return texts;
}

void InspectorPlanSection::openPlan()
{
    presentPlanSheet(m_model, m_task,
                     m_task.title + "\n" + m_task.notes + "\nDefinition of done: " + m_task.definitionOfDone,
                     this, QStringLiteral("inspectorPlanSheet"));
}

} // namespace quillmere::task

#include "moc_InspectorPlanSection.cpp"
