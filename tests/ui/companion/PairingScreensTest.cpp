#include "service/ServiceFailure.h"
#include "tests/ui/companion/CompanionFakes.h"
#include "ui/companion/CompanionHostInvitationView.h"
#include "ui/companion/CompanionHostPairingView.h"
#include "ui/companion/InvitationQr.h"
#include "ui/theme/Divider.h"
#include "ui/theme/GlassToggle.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/RoleLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <qrencode.h>

#include <gtest/gtest.h>

namespace quillmere::companion {
namespace {

using namespace test;
using S = CompanionCommandScope;

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

template <class W = QWidget>
std::vector<W *> shown(QWidget *root, const QString &name = {})
{
    std::vector<W *> found;
    for (W *w : root->findChildren<W *>(name))
        if (!w->isHidden() && (w->parentWidget() == nullptr || w->isVisibleTo(root)))
            found.push_back(w);
    return found;
}

class PairingScreens : public ::testing::Test
{
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakePairing session{*clock};
};

// ---- paired devices ---------------------------------------------------

TEST_F(PairingScreens, DividersSeparateTheRowsAndTheOpenConfirmation)
{
    struct Case
    {
        int devices;
        std::optional<int> confirming;
        int dividers;
    };
    for (const Case &c : {Case{0, {}, 0}, Case{1, {}, 0}, Case{3, {}, 2}, Case{1, 0, 1}, Case{3, 1, 3}}) {
        FakePairing pairing(*clock);
        for (int i = 0; i < c.devices; ++i)
            pairing.list.push_back(device("Phone " + std::to_string(i)));
        CompanionHostPairingView view(pairing, {}, clock);
        if (c.confirming)
            shown<QPushButton>(view.deviceList(), QStringLiteral("revokePairedDevice"))[*c.confirming]->click();
        settle();
        EXPECT_EQ(int(shown<theme::Divider>(view.deviceList()).size()), c.dividers) << c.devices;
        const auto labels = shown<QLabel>(view.deviceList());
        const bool empty = labels.size() == 1 && labels[0]->text() == QStringLiteral("No paired devices");
        EXPECT_EQ(empty, c.devices == 0) << c.devices;
    }
}

TEST_F(PairingScreens, PermissionSummaryListsTheGrantInItsOwnOrder)
{
    struct Case
    {
        std::set<S> scopes;
        const char *summary;
    };
    const Case cases[] = {
        {{S::message}, "Follow-ups"},
        {{}, "Follow-ups"},
        {{S::message, S::council, S::stop}, "Follow-ups, stopping runs and Agent Council"},
        {{S::message, S::answer, S::approve, S::stop, S::readThread, S::council},
         "Follow-ups, answers, stopping runs, conversations, permission decisions and Agent Council"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompanionHostPairingView::permissions(device("P", c.scopes), QLocale(QLocale::English,
                                                                                           QLocale::UnitedKingdom)),
                  QString::fromUtf8(c.summary));
}

TEST_F(PairingScreens, RevokeConfirmationMovesBetweenRowsAndStaysOpenOnFailure)
{
    session.list = {device("Ada's phone"), device("Tablet")};
    CompanionHostPairingView view(session, {}, clock);
    auto revokes = [&] { return shown<QPushButton>(view.deviceList(), QStringLiteral("revokePairedDevice")); };
    revokes()[0]->click();
    EXPECT_EQ(view.revoking(), session.list[0].grant.deviceID);
    revokes()[1]->click();
    settle();
    EXPECT_EQ(view.revoking(), session.list[1].grant.deviceID);
    EXPECT_EQ(view.deviceList()->findChildren<QWidget *>(QStringLiteral("revokeConfirmation")).size(), 1);

    session.revokeFailure = "The keyring is locked.";
    shown<QPushButton>(view.deviceList(), QStringLiteral("confirmRevokePairedDevice"))[0]->click();
    settle();
    EXPECT_EQ(view.revoking(), session.list[1].grant.deviceID);
    EXPECT_EQ(view.errorText(), QStringLiteral("The keyring is locked."));
    shown<QPushButton>(view.deviceList(), QStringLiteral("cancelRevokePairedDevice"))[0]->click();
    EXPECT_FALSE(view.revoking());
    EXPECT_EQ(view.errorText(), QStringLiteral("The keyring is locked."));

    // A revocation that holds clears the error and sends at once; a failing
    // send is shown, the revocation stands.
    session.revokeFailure.reset();
    session.refreshFailure = "The relay cannot be reached.";
    revokes()[0]->click();
    shown<QPushButton>(view.deviceList(), QStringLiteral("confirmRevokePairedDevice"))[0]->click();
    settle();
    EXPECT_EQ(session.revoked, std::vector<pairwell::Uuid>{session.list[0].grant.deviceID});
    EXPECT_FALSE(view.revoking());
    EXPECT_EQ(session.refreshes, 1);
    EXPECT_EQ(view.errorText(), QStringLiteral("The relay cannot be reached."));
}

TEST_F(PairingScreens, RowRevokeWaitsWhileTheSessionSyncsButPairingDoesNot)
{
    session.list = {device("Phone")};
    CompanionHostPairingView view(session, {}, clock);
    session.setBusy(true);
    settle();
    for (QPushButton *b : shown<QPushButton>(view.deviceList(), QStringLiteral("revokePairedDevice")))
        EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(view.pairButton()->isEnabled());
    session.setBusy(false);
    settle();
    EXPECT_TRUE(shown<QPushButton>(view.deviceList(), QStringLiteral("revokePairedDevice"))[0]->isEnabled());
}

TEST_F(PairingScreens, AFailingOfferOpensNoSheetAndTheNextClearsTheError)
{
    QWidget host;
    auto *view = new CompanionHostPairingView(session, {}, clock, &host);
    session.offerFailure = "The keyring is locked.";
    view->pairButton()->click();
    EXPECT_EQ(view->invitation(), nullptr);
    EXPECT_EQ(view->errorText(), QStringLiteral("The keyring is locked."));
    session.offerFailure.reset();
    view->pairButton()->click();
    ASSERT_NE(view->invitation(), nullptr);
    EXPECT_TRUE(view->errorText().isEmpty());

    // However the sheet goes, the offer is cancelled.
    QTest::keyClick(view->invitation(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(view->invitation(), nullptr);
    EXPECT_EQ(session.cancels, 1);
}

// ---- the invitation sheet ----------------------------------------------

class InvitationSheet : public PairingScreens
{
protected:
    void SetUp() override { session.offer(); }
    std::unique_ptr<CompanionHostInvitationView> open(PairingFeatures features = {})
    {
        auto sheet = std::make_unique<CompanionHostInvitationView>(session, features, clock);
        settle();
        return sheet;
    }
};

TEST_F(InvitationSheet, PollsEverySecondUntilAnAnswerThenReviewsIt)
{
    auto sheet = open();
    EXPECT_EQ(sheet->title(), QStringLiteral("Pair a device"));
    EXPECT_EQ(sheet->expiryLabel()->text(), QStringLiteral("Expires in 5:00"));
    EXPECT_FALSE(sheet->closeButton()->isHidden());
    EXPECT_EQ(sheet->closeButton()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(sheet->qrFrame()->isHidden());
    EXPECT_EQ(session.refreshes, 1);
    clock->advance(std::chrono::milliseconds(999));
    EXPECT_EQ(session.refreshes, 1);
    clock->advance(std::chrono::seconds(2));
    EXPECT_EQ(session.refreshes, 3);
    emit session.changed();
    EXPECT_EQ(sheet->expiryLabel()->text(), QStringLiteral("Expires in 4:58"));

    session.answer("Ada's phone", "482913");
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(session.refreshes, 4);
    EXPECT_EQ(sheet->title(), QStringLiteral("Pair Ada's phone?"));
    EXPECT_TRUE(sheet->expiryLabel()->isHidden());
    EXPECT_TRUE(sheet->closeButton()->isHidden());
    EXPECT_FALSE(sheet->closeIcon()->isHidden());
    EXPECT_EQ(sheet->verificationLabel()->text(), QStringLiteral("482913"));
    EXPECT_EQ(sheet->verificationLabel()->accessibleName(), QStringLiteral("Verification code 4 8 2 9 1 3"));
    // No more polling once a device is shown: the one wait left is the expiry.
    clock->advance(std::chrono::seconds(60));
    EXPECT_EQ(session.refreshes, 4);
    EXPECT_EQ(session.cancels, 0);

    // Left undecided until the expiry, the offer is withdrawn.
    clock->advance(std::chrono::seconds(240));
    EXPECT_EQ(session.cancels, 1);
    EXPECT_EQ(sheet->title(), QStringLiteral("Invitation expired"));
    EXPECT_FALSE(sheet->newInvitationButton()->isHidden());
}

TEST_F(InvitationSheet, NewInvitationHidesTheCodeAndAFailureStaysShown)
{
    auto sheet = open();
    sheet->showCodeButton()->click();
    EXPECT_EQ(sheet->showCodeButton()->text(), QStringLiteral("Hide code"));
    EXPECT_TRUE(sheet->codeLabel()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->codeLabel()->text(), QString::fromStdString(*session.openCode));
    session.cancelOffer();
    settle();
    EXPECT_EQ(sheet->title(), QStringLiteral("Invitation expired"));

    session.offerFailure = "The keyring is locked.";
    sheet->newInvitationButton()->click();
    EXPECT_EQ(sheet->title(), QStringLiteral("Invitation expired"));
    EXPECT_EQ(sheet->errorText(), QStringLiteral("The keyring is locked."));
    // A library's own exception is shown in the general sentence, never its
    // text.
    session.foreignFailures = true;
    session.offerFailure = "/home/someone/.local/share/keyrings: Permission denied";
    sheet->newInvitationButton()->click();
    EXPECT_EQ(sheet->errorText(), QString::fromUtf8(quillmere::kUnexpectedFailureMessage));
    session.foreignFailures = false;
    session.offerFailure = "The keyring is locked.";
    sheet->newInvitationButton()->click();
    session.offerFailure.reset();
    const int before = session.refreshes;
    sheet->newInvitationButton()->click();
    settle();
    EXPECT_EQ(sheet->title(), QStringLiteral("Pair a device"));
    EXPECT_EQ(sheet->showCodeButton()->text(), QStringLiteral("Show code"));
    EXPECT_FALSE(sheet->codeLabel()->isVisibleTo(sheet.get()));
    EXPECT_EQ(session.refreshes, before + 1);
    EXPECT_EQ(sheet->errorText(), QStringLiteral("The keyring is locked."));
}

TEST_F(InvitationSheet, AFailingRefreshIsShownOnceAndStopsPolling)
{
    session.refreshFailure = "The relay cannot be reached.";
    auto sheet = open();
    clock->advance(std::chrono::seconds(5));
    EXPECT_EQ(session.refreshes, 1);
    EXPECT_EQ(sheet->errorText(), QStringLiteral("The relay cannot be reached."));
    EXPECT_FALSE(sheet->qrFrame()->isHidden());
}

TEST_F(InvitationSheet, ApprovalGrantsMessagePlusTheOfferedToggles)
{
    struct Case
    {
        PairingFeatures features;
        std::vector<S> switchedOn;
        std::set<S> granted;
        int toggles;
    };
    const Case cases[] = {
        {{}, {}, {S::message}, 0},
        {{.stopRequests = true, .council = true}, {}, {S::message}, 2},
        {{true, true, true, true, true}, {S::stop, S::council}, {S::message, S::stop, S::council}, 5},
    };
    for (const Case &c : cases) {
        FakePairing pairing(*clock);
        pairing.offer();
        CompanionHostInvitationView sheet(pairing, c.features, clock);
        settle();
        pairing.answer("Tablet");
        settle();
        EXPECT_EQ(int(shown<theme::GlassToggle>(&sheet).size()), c.toggles);
        sheet.adjustSize();
        EXPECT_EQ(sheet.width(), CompanionHostInvitationView::kWidth);
        for (S scope : c.switchedOn)
            sheet.toggle(scope)->click();
        sheet.approveButton()->click();
        settle();
        ASSERT_EQ(pairing.approvals.size(), 1u);
        EXPECT_EQ(pairing.approvals[0], c.granted);
        EXPECT_EQ(sheet.title(), QStringLiteral("Device approved"));
        EXPECT_EQ(sheet.approvedDevice(), QStringLiteral("Tablet"));
        EXPECT_EQ(sheet.closeButton()->text(), QStringLiteral("Done"));
    }
}

TEST_F(InvitationSheet, DecisionsWaitWhileTheSessionSyncsAndADeclineCloses)
{
    auto *sheet = new CompanionHostInvitationView(session, {}, clock);
    QPointer<CompanionHostInvitationView> alive(sheet);
    int dismissed = 0;
    QObject::connect(sheet, &CompanionHostInvitationView::dismissed, [&] { ++dismissed; });
    session.answer("Phone");
    session.setBusy(true);
    EXPECT_FALSE(sheet->declineButton()->isEnabled());
    EXPECT_FALSE(sheet->approveButton()->isEnabled());
    EXPECT_TRUE(sheet->closeIcon()->isEnabled());
    session.setBusy(false);

    session.declineFailure = "The relay cannot be reached.";
    sheet->declineButton()->click();
    settle();
    EXPECT_TRUE(alive);
    EXPECT_EQ(sheet->errorText(), QStringLiteral("The relay cannot be reached."));
    session.declineFailure.reset();
    session.answer("Phone");
    sheet->declineButton()->click();
    settle();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(alive);
}

TEST_F(InvitationSheet, EveryCloseControlAndEscapeDismiss)
{
    enum class Close { cancel, escape, icon, done };
    for (Close how : {Close::cancel, Close::escape, Close::icon, Close::done}) {
        FakePairing pairing(*clock);
        pairing.offer();
        auto *sheet = new CompanionHostInvitationView(pairing, {}, clock);
        QPointer<CompanionHostInvitationView> alive(sheet);
        settle();
        if (how == Close::icon || how == Close::done)
            pairing.answer("Phone");
        if (how == Close::done) {
            sheet->approveButton()->click();
            settle();
            ASSERT_EQ(sheet->closeButton()->text(), QStringLiteral("Done"));
        }
        switch (how) {
        case Close::cancel:
        case Close::done:
            sheet->closeButton()->click();
            break;
        case Close::escape:
            QTest::keyClick(sheet, Qt::Key_Escape);
            break;
        case Close::icon:
            sheet->closeIcon()->click();
            break;
        }
        settle();
        EXPECT_FALSE(alive) << int(how);
    }
}

TEST_F(InvitationSheet, TheCopiedCodeLeavesTheClipboardOnlyWhileItIsStillThere)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (bool copiedSomethingElse : {false, true}) {
        clipboard->clear();
        auto sheet = open();
        sheet->copyButton()->click();
        EXPECT_EQ(sheet->copyButton()->text(), QStringLiteral("Copied to this computer"));
        EXPECT_EQ(clipboard->text(), QString::fromStdString(*session.openCode));
        EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        if (copiedSomethingElse)
            clipboard->setText(QStringLiteral("shopping list"));
        sheet.reset();
        EXPECT_EQ(clipboard->text(), copiedSomethingElse ? QStringLiteral("shopping list") : QString());
        EXPECT_EQ(open()->copyButton()->text(), QStringLiteral("Copy invitation"));
    }

    // A new code takes the old one off the clipboard too.
    auto sheet = open();
    sheet->copyButton()->click();
    session.cancelOffer();
    session.offer();
    settle();
    EXPECT_TRUE(clipboard->text().isEmpty());
    EXPECT_EQ(sheet->copyButton()->text(), QStringLiteral("Copy invitation"));
}

TEST(InvitationQr, TheImageHoldsTheEncodersModulesInsideTheQuietZone)
{
    const QString text = QStringLiteral("quillmere-pair:1:Zm9vYmFyYmF6cXV4Zm9vYmFyYmF6cXV4");
    const QImage image = qrImage(text);
    const QByteArray bytes = text.toUtf8();
    QRcode *code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    ASSERT_NE(code, nullptr);
    const int width = code->width;
    ASSERT_EQ(image.width(), width + 2 * kQrQuietZone);
    ASSERT_EQ(image.height(), image.width());
    int mismatches = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int mx = x - kQrQuietZone, my = y - kQrQuietZone;
            const bool inside = mx >= 0 && my >= 0 && mx < width && my < width;
            const bool dark = inside && (code->data[my * width + mx] & 1);
            mismatches += (qGray(image.pixel(x, y)) < 128) != dark;
        }
    QRcode_free(code);
    EXPECT_EQ(mismatches, 0);

    // Scaled into the frame without smoothing: every pixel is black or white.
    QrFrame frame;
    frame.setImage(image);
    const QImage shot = frame.grab().toImage();
    const int inset = (QrFrame::kSide - QrFrame::kCode) / 2;
    for (int y = inset; y < inset + QrFrame::kCode; y += 7)
        for (int x = inset; x < inset + QrFrame::kCode; x += 7) {
            const int g = qGray(shot.pixel(x, y));
            EXPECT_TRUE(g == 0 || g == 255) << x << "," << y;
        }
}

} // namespace
} // namespace quillmere::companion
