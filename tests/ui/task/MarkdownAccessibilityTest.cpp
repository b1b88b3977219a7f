#include "tests/ui/task/TaskTestSupport.h"
#include "ui/task/MarkdownPlanPreview.h"

#include <QAccessible>
#include <QLocale>

#include <gtest/gtest.h>

using quillmere::task::MarkdownPlanPreview;

using namespace quillmere::task;

namespace {

const char *const kPlan = "### Steps\n"
                          "- [x] Parse\n"
                          "| Status | Owner |\n"
                          "|---|---:|\n"
                          "| Done | **Ana** |\n"
                          "| Open | Bo |\n"
                          "```chart\n"
                          R"({"title": "Tests", "unit": "runs", "values": [)"
                          R"({"label": "Mon", "value": 3}, {"label": "Tue", "value": 1234.5}]})"
                          "\n```\n";

struct Seen
{
    QAccessible::Role role;
    QString name;
    QString value;
    friend bool operator==(const Seen &, const Seen &) = default;
};

void PrintTo(const Seen &seen, std::ostream *out)
{
    *out << seen.role << " " << seen.name.toStdString() << " [" << seen.value.toStdString() << "]";
}

std::vector<Seen> childrenOf(QAccessibleInterface *parent)
{
    std::vector<Seen> seen;
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface *child = parent->child(i);
        seen.push_back({child->role(), child->text(QAccessible::Name), child->text(QAccessible::Value)});
        EXPECT_EQ(child->parent(), parent);
        EXPECT_EQ(parent->indexOfChild(child), i);
    }
    return seen;
}

class MarkdownAccessibility : public ::testing::Test
{
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace

TEST_F(MarkdownAccessibility, CellsNameTheirColumnAndChartRowsCarryTheirValues)
{
    MarkdownPlanPreview preview(QString::fromUtf8(kPlan));
    preview.resize(520, preview.heightForWidth(520));
    preview.show();
    tasktest::settle();

    QAccessibleInterface *text = QAccessible::queryAccessibleInterface(&preview);
    ASSERT_TRUE(text && text->textInterface()) << "the document stays readable as text";
    EXPECT_TRUE(text->textInterface()->text(0, text->textInterface()->characterCount()).startsWith("Steps"));

    QAccessibleInterface *page = QAccessible::queryAccessibleInterface(preview.viewport());
    ASSERT_TRUE(page);
    EXPECT_GE(text->indexOfChild(page), 0) << "a screen reader reaches the page from the preview";
    ASSERT_EQ(page->childCount(), 2);
    QAccessibleInterface *table = page->child(0);
    QAccessibleInterface *chart = page->child(1);
    EXPECT_EQ(table->role(), QAccessible::Table);
    EXPECT_EQ(chart->role(), QAccessible::Chart);
    EXPECT_EQ(childrenOf(table), (std::vector<Seen>{{QAccessible::ColumnHeader, "Status", ""},
                                                    {QAccessible::ColumnHeader, "Owner", ""},
                                                    {QAccessible::Cell, "Status: Done", ""},
                                                    {QAccessible::Cell, "Owner: Ana", ""},
                                                    {QAccessible::Cell, "Status: Open", ""},
                                                    {QAccessible::Cell, "Owner: Bo", ""}}));
    EXPECT_EQ(childrenOf(chart), (std::vector<Seen>{{QAccessible::Heading, "Tests", ""},
                                                    {QAccessible::StaticText, "Mon", "3 runs"},
                                                    {QAccessible::StaticText, "Tue", "1,234.5 runs"}}));
    EXPECT_EQ(chart->child(1)->childCount(), 0) << "a chart row is one element";

    // Where they are: cells inside their table, rows one under the other
    // inside the chart, and each found again by its centre.
    const QRect grid = table->rect();
    ASSERT_FALSE(grid.isEmpty());
    for (int i = 0; i < table->childCount(); ++i) {
        const QRect cell = table->child(i)->rect();
        EXPECT_TRUE(grid.adjusted(-1, -1, 1, 1).contains(cell)) << i;
        EXPECT_EQ(page->childAt(cell.center().x(), cell.center().y()), table);
        EXPECT_EQ(table->childAt(cell.center().x(), cell.center().y()), table->child(i));
    }
    EXPECT_LT(table->child(1)->rect().top(), table->child(3)->rect().top());
    EXPECT_LT(table->child(0)->rect().left(), table->child(1)->rect().left());
    EXPECT_LT(grid.bottom(), chart->rect().top());
    EXPECT_LT(chart->child(0)->rect().bottom(), chart->child(1)->rect().top());
    EXPECT_LT(chart->child(1)->rect().bottom(), chart->child(2)->rect().top());
    EXPECT_TRUE(chart->rect().contains(chart->child(2)->rect()));
}

TEST_F(MarkdownAccessibility, ANewTextReplacesTheElements)
{
    MarkdownPlanPreview preview(QString::fromUtf8(kPlan));
    QAccessibleInterface *page = QAccessible::queryAccessibleInterface(preview.viewport());
    ASSERT_EQ(page->childCount(), 2);
    const QAccessible::Id old = QAccessible::uniqueId(page->child(0));

    preview.setMarkdown(QStringLiteral("Plain words\n| A | B |\n|---|---|\n| 1 | 2 |"));
    EXPECT_EQ(QAccessible::accessibleInterface(old), nullptr);
    ASSERT_EQ(page->childCount(), 1);
    EXPECT_EQ(page->child(0)->child(3)->text(QAccessible::Name), "B: 2");

    preview.setMarkdown(QStringLiteral("Only text, no table"));
    EXPECT_EQ(page->childCount(), 0);
}
