#include "ExpectedBuild.h"
#include "service/BuildInfo.h"
#include "tests/support/Readability.h"
#include "tests/support/Wait.h"
#include "tests/ui/sheets/SheetHarness.h"
#include "ui/sheets/AboutView.h"
#include "ui/sheets/ReviewInvitation.h"
#include "ui/theme/Palette.h"

#include <QLabel>

using quillmere::sheets::AboutView;
using quillmere::sheets::ReviewInvitation;

namespace quillmere {
namespace {

using namespace test;

using AboutPage = SheetTest;

TEST_F(AboutPage, ShowsTheBuildNumberOfTheBuildFacts)
{
    // The facts this build installs beside the app.
    const BuildInfo facts = BuildInfo::load(QStringLiteral(QUILLMERE_STAGE_DIR "/share/quillmere/info.json"));
    AboutView about(h.model(), nullptr, facts);
    const auto *build = about.findChild<QLabel *>(QStringLiteral("aboutBuild"));
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->text(), QStringLiteral(QUILLMERE_EXPECTED_BUILD));
    EXPECT_NE(build->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(about.findChild<QLabel *>(QStringLiteral("aboutVersion"))->text(),
              QString::fromStdString(facts.version()));

    // Without facts both read as a dash.
    AboutView bare(h.model(), nullptr, BuildInfo{});
    EXPECT_EQ(bare.findChild<QLabel *>(QStringLiteral("aboutBuild"))->text(), QStringLiteral("\u2014"));
}

TEST_F(AboutPage, TheMastheadAndTheInvitationShowTheAppIcon)
{
    AboutView about(h.model());
    ReviewInvitation review(h.model(), [](const QUrl &, const std::function<void(bool)> &opened) { opened(true); });
    for (const QLabel *icon : {about.findChild<QLabel *>(QStringLiteral("aboutIcon")),
                               review.findChild<QLabel *>(QStringLiteral("reviewIcon"))}) {
        ASSERT_NE(icon, nullptr);
        const QImage picture = icon->pixmap().toImage();
        ASSERT_FALSE(picture.isNull()) << icon->objectName().toStdString();
        // Opaque artwork in the middle, not an empty square.
        EXPECT_EQ(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 4)), 255)
            << icon->objectName().toStdString();
    }
}

// Only the offer with the keyboard is ringed: in every theme the others'
// edges read as part of their cards, nearer the card's colour than the ring's.
TEST_F(AboutPage, OnlyTheFocusedOfferOfTheInvitationShowsARing)
{
    using theme::Palette;
    for (const auto name :
         {pairwell::QuillmereTheme::graphite, pairwell::QuillmereTheme::paper, pairwell::QuillmereTheme::light}) {
        SCOPED_TRACE(int(name));
        ReviewInvitation review(h.model(), [](const QUrl &, const std::function<void(bool)> &opened) { opened(true); });
        const Palette palette{.theme = name};
        theme::applyPalette(&review, palette);
        review.adjustSize();
        review.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&review));
        review.row("tip")->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return review.row("tip")->hasFocus(); }));
        // The middle of each card's top edge, on the card's own face.
        const auto edge = [](QWidget *row) { return QColor(row->grab().toImage().pixel(row->width() / 2, 0)); };
        const QColor ring = edge(review.row("tip"));
        for (const char *other : {"feedback", "share"}) {
            const QColor quiet = edge(review.row(other));
            EXPECT_LT(contrastRatio(quiet, palette.card()), contrastRatio(quiet, ring))
                << other << ": ring " << ring.name().toStdString() << ", edge " << quiet.name().toStdString();
        }
    }
}

} // namespace
} // namespace quillmere
