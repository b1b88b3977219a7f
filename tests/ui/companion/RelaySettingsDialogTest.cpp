#include "ui/companion/RelaySettingsDialog.h"

#include "pairwell/Error.h"
#include "tests/ui/companion/CompanionFakes.h"
#include "ui/companion/CompanionHostInvitationView.h"
#include "ui/companion/PhoneCompanionSettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmere::companion {
namespace {

class RelayRefusal : public pairwell::Error
{
public:
    std::string description() const override { return "<b>The server refused the administrator.</b>"; }
};

// Records what the dialog asked, answers at once, and fails when told to.
class FakeRelay final : public RelayOperations
{
public:
    std::optional<RelayStatus> current;
    bool fail = false;
    QStringList calls;
    QStringList passwords;
    QString link = QStringLiteral("{\"v\":1,\"backend\":\"couchdb\",\"password\":\"phone-secret\"}");
    std::vector<RelayCheckResult> results;

    std::optional<RelayStatus> status() const override { return current; }
    QCoro::Task<> setUp(QString server, QString administrator, QString password) override
    {
        record(QStringLiteral("setUp ") + server + QLatin1Char(' ') + administrator, password);
        if (fail)
            throw RelayRefusal();
        current = RelayStatus{server, QStringLiteral("2f1c"), 1, 0};
        co_return;
    }
    QCoro::Task<QString> addPhone(QString administrator, QString password) override
    {
        record(QStringLiteral("addPhone ") + administrator, password);
        if (fail)
            throw RelayRefusal();
        co_return QString(link); // a copy: the promise may move from what it is given
    }
    QCoro::Task<> removePhone(QString administrator, QString password, QString phoneUser) override
    {
        record(QStringLiteral("removePhone ") + administrator + QLatin1Char(' ') + phoneUser, password);
        if (fail)
            throw RelayRefusal();
        co_return;
    }
    QCoro::Task<> rotateKey() override
    {
        record(QStringLiteral("rotateKey"), {});
        if (fail)
            throw RelayRefusal();
        ++current->generation;
        co_return;
    }
    QCoro::Task<int> repair() override
    {
        record(QStringLiteral("repair"), {});
        if (fail)
            throw RelayRefusal();
        co_return std::exchange(current->unreadable, 0);
    }
    QCoro::Task<std::vector<RelayCheckResult>> check(QString administrator, QString password) override
    {
        record(QStringLiteral("check ") + administrator, password);
        if (fail)
            throw RelayRefusal();
        co_return results;
    }

private:
    void record(QString call, QString password)
    {
        calls << call;
        if (!password.isEmpty())
            passwords << password;
    }
};

class RelayDialog : public ::testing::Test
{
protected:
    FakeRelay relay;

    void setUpRelay()
    {
        relay.current = RelayStatus{QStringLiteral("https://relay.example"), QStringLiteral("2f1c"), 3, 2};
    }
    static void administrator(RelaySettingsDialog &dialog)
    {
        dialog.administratorField()->setText(QStringLiteral("admin"));
        dialog.passwordField()->setText(QStringLiteral("hunter2"));
    }
};

TEST_F(RelayDialog, SetUpHandsThePasswordToTheOperationOnlyAndClearsIt)
{
    for (const bool fail : {false, true}) {
        FakeRelay r;
        r.fail = fail;
        RelaySettingsDialog dialog(r);
        EXPECT_EQ(dialog.statusLine()->text(), QStringLiteral("The relay is not set up."));
        EXPECT_FALSE(dialog.addPhoneButton()->isEnabled());
        EXPECT_FALSE(dialog.rotateButton()->isEnabled());
        EXPECT_FALSE(dialog.setUpButton()->isEnabled());
        dialog.serverField()->setText(QStringLiteral(" https://relay.example "));
        administrator(dialog);
        EXPECT_EQ(dialog.passwordField()->echoMode(), QLineEdit::Password);
        ASSERT_TRUE(dialog.setUpButton()->isEnabled());
        dialog.setUpButton()->click();

        EXPECT_EQ(r.calls, QStringList{QStringLiteral("setUp https://relay.example admin")});
        EXPECT_EQ(r.passwords, QStringList{QStringLiteral("hunter2")});
        // Failed or not, the password is not kept for another try.
        EXPECT_TRUE(dialog.passwordField()->text().isEmpty()) << fail;
        EXPECT_EQ(dialog.errorLine()->isHidden(), !fail);
        if (fail) {
            EXPECT_EQ(dialog.errorLine()->textFormat(), Qt::PlainText);
            EXPECT_EQ(dialog.errorLine()->text(), QStringLiteral("<b>The server refused the administrator.</b>"));
            EXPECT_EQ(dialog.statusLine()->text(), QStringLiteral("The relay is not set up."));
        } else {
            EXPECT_EQ(dialog.statusLine()->text(),
                      QStringLiteral(
                          "Server: https://relay.example\nAccount: 2f1c\nKey generation: 1\nUnreadable records: 0"));
            EXPECT_FALSE(dialog.setUpButton()->isEnabled());
        }
    }
}

TEST_F(RelayDialog, EachButtonDrivesItsOperation)
{
    setUpRelay();
    relay.results = {{QStringLiteral("conflicts"), true, {}},
                     {QStringLiteral("change feed"), false, QStringLiteral("no expiry")}};
    RelaySettingsDialog dialog(relay);
    EXPECT_EQ(dialog.statusLine()->text(),
              QStringLiteral("Server: https://relay.example\nAccount: 2f1c\nKey generation: 3\nUnreadable records: 2"));

    dialog.repairButton()->click();
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("relayNote"))->text(), QStringLiteral("Records removed: 2"));
    EXPECT_TRUE(dialog.statusLine()->text().endsWith(QStringLiteral("Unreadable records: 0")));

    dialog.rotateButton()->click();
    EXPECT_TRUE(dialog.statusLine()->text().contains(QStringLiteral("Key generation: 4")));

    // Operations that need the administrator wait for the name and password.
    EXPECT_FALSE(dialog.checkButton()->isEnabled());
    administrator(dialog);
    EXPECT_FALSE(dialog.removePhoneButton()->isEnabled());
    dialog.phoneUserField()->setText(QStringLiteral("phone-7"));
    dialog.removePhoneButton()->click();
    EXPECT_TRUE(dialog.phoneUserField()->text().isEmpty());
    administrator(dialog);
    dialog.checkButton()->click();
    EXPECT_EQ(dialog.checkResults()->toPlainText(),
              QStringLiteral("Passed: conflicts\nFailed: change feed — no expiry"));

    EXPECT_EQ(relay.calls, (QStringList{QStringLiteral("repair"), QStringLiteral("rotateKey"),
                                        QStringLiteral("removePhone admin phone-7"), QStringLiteral("check admin")}));
    EXPECT_EQ(relay.passwords, (QStringList{QStringLiteral("hunter2"), QStringLiteral("hunter2")}));
    EXPECT_TRUE(dialog.passwordField()->text().isEmpty());
    EXPECT_TRUE(dialog.errorLine()->isHidden());
}

TEST_F(RelayDialog, FailuresShowAsPlainTextAndLeaveTheStatus)
{
    setUpRelay();
    relay.fail = true;
    RelaySettingsDialog dialog(relay);
    const QString status = dialog.statusLine()->text();
    const std::pair<std::function<QPushButton *()>, bool /*takes the password*/> buttons[] = {
        {[&] { return dialog.rotateButton(); }, false},
        {[&] { return dialog.repairButton(); }, false},
        {[&] { return dialog.addPhoneButton(); }, true},
        {[&] { return dialog.checkButton(); }, true},
    };
    for (const auto &[button, takesPassword] : buttons) {
        administrator(dialog);
        button()->click();
        EXPECT_FALSE(dialog.errorLine()->isHidden()) << button()->text().toStdString();
        EXPECT_EQ(dialog.errorLine()->text(), QStringLiteral("<b>The server refused the administrator.</b>"));
        EXPECT_EQ(dialog.statusLine()->text(), status);
        EXPECT_TRUE(dialog.linkText()->isHidden());
        EXPECT_TRUE(dialog.showLinkButton()->isHidden());
        EXPECT_EQ(dialog.passwordField()->text().isEmpty(), takesPassword);
    }
    EXPECT_EQ(relay.calls.size(), 4);
}

TEST_F(RelayDialog, ThePhoneLinkIsShownOnAskingCopiedAsASecretAndClearedOnClose)
{
    setUpRelay();
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (const bool copiedSomethingElse : {false, true}) {
        clipboard->clear();
        RelaySettingsDialog dialog(relay);
        dialog.show();
        administrator(dialog);
        dialog.addPhoneButton()->click();
        EXPECT_TRUE(dialog.passwordField()->text().isEmpty());
        // Nothing of the link is on screen until asked.
        EXPECT_TRUE(dialog.linkText()->isHidden());
        EXPECT_TRUE(dialog.linkCode()->isHidden());
        ASSERT_FALSE(dialog.showLinkButton()->isHidden());
        dialog.showLinkButton()->click();
        EXPECT_EQ(dialog.linkText()->text(), relay.link);
        EXPECT_EQ(dialog.linkText()->textFormat(), Qt::PlainText);
        EXPECT_FALSE(dialog.linkCode()->image().isNull());
        EXPECT_TRUE(dialog.showLinkButton()->isHidden());

        dialog.copyLinkButton()->click();
        EXPECT_EQ(clipboard->text(), relay.link);
        EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        if (copiedSomethingElse)
            clipboard->setText(QStringLiteral("shopping list"));
        dialog.close();
        EXPECT_EQ(clipboard->text(), copiedSomethingElse ? QStringLiteral("shopping list") : QString());
        EXPECT_TRUE(dialog.linkText()->text().isEmpty());
        EXPECT_TRUE(dialog.linkCode()->image().isNull());
    }
}

TEST_F(RelayDialog, TheRelayButtonIsShownWhereTheProfileHasARelayAndOpensTheDialog)
{
    auto clock = std::make_shared<test::ManualClock>();
    test::FakePhone without;
    PhoneCompanionSettings plain(without, clock);
    EXPECT_TRUE(plain.relayButton()->isHidden());

    test::FakePhone phone;
    phone.relay = &relay;
    PhoneCompanionSettings section(phone, clock);
    ASSERT_FALSE(section.relayButton()->isHidden());
    EXPECT_EQ(section.relayButton()->text(), QStringLiteral("Relay…"));
    section.relayButton()->click();
    auto *dialog = section.findChild<RelaySettingsDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
}

} // namespace
} // namespace quillmere::companion
