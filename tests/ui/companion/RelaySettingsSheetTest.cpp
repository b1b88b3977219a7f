#include "ui/companion/RelaySettingsSheet.h"

#include "pairwell/Error.h"
#include "tests/ui/companion/CompanionFakes.h"
#include "ui/companion/CompanionHostInvitationView.h"
#include "ui/companion/PhoneCompanionSettings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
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

// A failure whose sentence is empty.
class SilentRefusal : public pairwell::Error
{
public:
    std::string description() const override { return {}; }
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

    std::vector<RelayPhone> phones;
    // What a failure throws: a sentence of the relay's, or none, or an empty one.
    bool plainFailure = false;
    bool silentFailure = false;

    std::optional<RelayStatus> status() const override { return current; }
    QCoro::Task<> setUp(QString server, QString administrator, QString password, QString pin) override
    {
        record(QStringLiteral("setUp ") + server + QLatin1Char(' ') + administrator + withPin(pin), password);
        failIfTold();
        current = RelayStatus{server, QStringLiteral("2f1c"), 1, 0, pin, false, {}};
        co_return;
    }
    QCoro::Task<> moveRelay(QString server, QString administrator, QString password, QString pin) override
    {
        record(QStringLiteral("moveRelay ") + server + QLatin1Char(' ') + administrator + withPin(pin), password);
        failIfTold();
        current->server = server;
        current->pin = pin;
        current->problem.clear();
        co_return;
    }
    QCoro::Task<> bindWorkspace() override
    {
        record(QStringLiteral("bindWorkspace"), {});
        failIfTold();
        current->boundElsewhere = false;
        co_return;
    }
    QCoro::Task<std::vector<RelayPhone>> listPhones(QString administrator, QString password) override
    {
        record(QStringLiteral("listPhones ") + administrator, password);
        failIfTold();
        co_return phones;
    }
    QCoro::Task<QString> addPhone(QString administrator, QString password) override
    {
        record(QStringLiteral("addPhone ") + administrator, password);
        failIfTold();
        co_return QString(link); // a copy: the promise may move from what it is given
    }
    QCoro::Task<> removePhone(QString administrator, QString password, QString phoneUser) override
    {
        record(QStringLiteral("removePhone ") + administrator + QLatin1Char(' ') + phoneUser, password);
        failIfTold();
        co_return;
    }
    QCoro::Task<> rotateKey() override
    {
        record(QStringLiteral("rotateKey"), {});
        failIfTold();
        ++current->generation;
        co_return;
    }
    QCoro::Task<int> repair() override
    {
        record(QStringLiteral("repair"), {});
        failIfTold();
        co_return std::exchange(current->unreadable, 0);
    }
    QCoro::Task<std::vector<RelayCheckResult>> check(QString administrator, QString password) override
    {
        record(QStringLiteral("check ") + administrator, password);
        failIfTold();
        co_return results;
    }

private:
    static QString withPin(const QString &pin) { return pin.isEmpty() ? QString() : QStringLiteral(" pin ") + pin; }
    void failIfTold() const
    {
        if (fail && plainFailure)
            throw std::runtime_error("basic_ios::clear: iostream error");
        if (fail && silentFailure)
            throw SilentRefusal();
        if (fail)
            throw RelayRefusal();
    }
    void record(QString call, QString password)
    {
        calls << call;
        if (!password.isEmpty())
            passwords << password;
    }
};

class RelaySheet : public ::testing::Test
{
protected:
    FakeRelay relay;

    void setUpRelay()
    {
        relay.current =
            RelayStatus{QStringLiteral("https://relay.example"), QStringLiteral("2f1c"), 3, 2, {}, false, {}};
    }
    static void administrator(RelaySettingsSheet &dialog)
    {
        dialog.administratorField()->setText(QStringLiteral("admin"));
        dialog.passwordField()->setText(QStringLiteral("hunter2"));
    }
};

TEST_F(RelaySheet, SetUpHandsThePasswordToTheOperationOnlyAndClearsIt)
{
    for (const bool fail : {false, true}) {
        FakeRelay r;
        r.fail = fail;
        RelaySettingsSheet dialog(r);
        EXPECT_EQ(dialog.statusLine()->text(), QStringLiteral("The relay is not set up."));
        EXPECT_FALSE(dialog.explanation()->isHidden()) << "what a relay is, before one is set up";
        EXPECT_TRUE(dialog.explanation()->text().contains(QStringLiteral("docs/relay-setup.md")));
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
            EXPECT_TRUE(dialog.explanation()->isHidden());
        }
    }
}

TEST_F(RelaySheet, EachButtonDrivesItsOperation)
{
    setUpRelay();
    relay.results = {{QStringLiteral("conflicts"), true, {}},
                     {QStringLiteral("change feed"), false, QStringLiteral("no expiry")}};
    RelaySettingsSheet dialog(relay);
    EXPECT_EQ(dialog.statusLine()->text(),
              QStringLiteral("Server: https://relay.example\nAccount: 2f1c\nKey generation: 3\nUnreadable records: 2"));

    dialog.repairButton()->click();
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("relayNote"))->text(), QStringLiteral("Records removed: 2"));
    EXPECT_TRUE(dialog.statusLine()->text().endsWith(QStringLiteral("Unreadable records: 0")));

    dialog.rotateButton()->click();
    EXPECT_TRUE(dialog.statusLine()->text().contains(QStringLiteral("Key generation: 4")));

    // Operations that need the administrator wait for the name and password.
    EXPECT_FALSE(dialog.checkButton()->isEnabled());
    EXPECT_FALSE(dialog.moveButton()->isEnabled());
    administrator(dialog);
    dialog.checkButton()->click();
    EXPECT_EQ(dialog.checkResults()->toPlainText(),
              QStringLiteral("Passed: conflicts\nFailed: change feed — no expiry"));

    EXPECT_EQ(relay.calls, (QStringList{QStringLiteral("repair"), QStringLiteral("rotateKey"),
                                        QStringLiteral("check admin")}));
    EXPECT_EQ(relay.passwords, QStringList{QStringLiteral("hunter2")});
    EXPECT_TRUE(dialog.passwordField()->text().isEmpty());
    EXPECT_TRUE(dialog.errorLine()->isHidden());
}

TEST_F(RelaySheet, EveryFailureShowsItsSentenceAndLeavesTheStatus)
{
    setUpRelay();
    relay.current->boundElsewhere = true;
    relay.phones = {{QStringLiteral("quillmere-phone-1a"), std::nullopt, QString()}};
    relay.fail = true;
    RelaySettingsSheet dialog(relay);
    dialog.serverField()->setText(QStringLiteral("https://home.example"));
    const QString status = dialog.statusLine()->text();
    const std::pair<std::function<QPushButton *()>, bool /*takes the password*/> buttons[] = {
        {[&] { return dialog.rotateButton(); }, false},    {[&] { return dialog.repairButton(); }, false},
        {[&] { return dialog.bindButton(); }, false},      {[&] { return dialog.addPhoneButton(); }, true},
        {[&] { return dialog.listPhonesButton(); }, true}, {[&] { return dialog.checkButton(); }, true},
        {[&] { return dialog.moveButton(); }, true},
    };
    for (const int kind : {0, 1, 2}) {
        relay.plainFailure = kind == 1;
        relay.silentFailure = kind == 2;
        for (const auto &[button, takesPassword] : buttons) {
            administrator(dialog);
            button()->click();
            EXPECT_FALSE(dialog.errorLine()->isHidden()) << button()->text().toStdString();
            EXPECT_EQ(dialog.errorLine()->text(), kind ? QStringLiteral("The relay could not finish. Try again.")
                                                       : QStringLiteral("<b>The server refused the administrator.</b>"))
                << "a failure of no sentence of its own (or an empty one) is no raw text, nor nothing";
            EXPECT_EQ(dialog.errorLine()->textFormat(), Qt::PlainText);
            EXPECT_TRUE(dialog.noteLine()->isHidden()) << "no note of work under way is left";
            EXPECT_EQ(dialog.statusLine()->text(), status);
            EXPECT_TRUE(dialog.linkText()->isHidden());
            EXPECT_TRUE(dialog.showLinkButton()->isHidden());
            EXPECT_TRUE(dialog.phoneList()->isHidden());
            EXPECT_EQ(dialog.passwordField()->text().isEmpty(), takesPassword);
        }
    }
    EXPECT_EQ(relay.calls.size(), 21);
}

TEST_F(RelaySheet, MovesTheRelayWithACertificatePinAndBindsTheWorkspace)
{
    setUpRelay();
    relay.current->boundElsewhere = true;
    RelaySettingsSheet dialog(relay);
    EXPECT_FALSE(dialog.setUpButton()->isEnabled()) << "set up once; moved after";
    ASSERT_FALSE(dialog.bindButton()->isHidden());
    EXPECT_FALSE(dialog.boundElsewhereLine()->isHidden());
    dialog.bindButton()->click();
    EXPECT_TRUE(dialog.bindButton()->isHidden());
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("relayNote"))->text(),
              QStringLiteral("This workspace now syncs through this relay."));

    const QString pin = QStringLiteral("sha256 Fingerprint=") + QStringLiteral("AB:").repeated(31) + QStringLiteral("CD");
    dialog.serverField()->setText(QStringLiteral("https://home.example:6984"));
    dialog.pinField()->setText(pin);
    EXPECT_FALSE(dialog.moveButton()->isEnabled()) << "the administrator first";
    administrator(dialog);
    ASSERT_TRUE(dialog.moveButton()->isEnabled());
    dialog.moveButton()->click();
    EXPECT_EQ(relay.calls.back(), QStringLiteral("moveRelay https://home.example:6984 admin pin ") + pin);
    EXPECT_TRUE(dialog.passwordField()->text().isEmpty());
    EXPECT_TRUE(dialog.statusLine()->text().startsWith(
        QStringLiteral("Server: https://home.example:6984\nCertificate: ") + pin + QLatin1Char('\n')));
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("relayNote"))->text(),
              QStringLiteral("The relay is moved. Give every phone a new link."));
}

TEST_F(RelaySheet, APinThatDoesNotReadIsSaidAtTheFootUntilTheRelayMovesWithANewOne)
{
    setUpRelay();
    const QString problem = QStringLiteral("The saved certificate pin can’t be read.");
    relay.current->problem = problem;
    RelaySettingsSheet dialog(relay);
    EXPECT_FALSE(dialog.errorLine()->isHidden());
    EXPECT_EQ(dialog.errorLine()->text(), problem);

    relay.fail = true;
    dialog.rotateButton()->click();
    EXPECT_EQ(dialog.errorLine()->text(), QStringLiteral("<b>The server refused the administrator.</b>"))
        << "an operation's failure says its own";
    relay.fail = false;
    dialog.repairButton()->click();
    EXPECT_EQ(dialog.errorLine()->text(), problem) << "and the problem is said again after one that succeeds";

    dialog.serverField()->setText(QStringLiteral("https://home.example"));
    dialog.pinField()->setText(QStringLiteral("AB:").repeated(31) + QStringLiteral("CD"));
    administrator(dialog);
    dialog.moveButton()->click();
    EXPECT_TRUE(dialog.errorLine()->isHidden());
}

TEST_F(RelaySheet, PhonesAreListedWithTheirDeviceAndRemovedByChoice)
{
    setUpRelay();
    const QDateTime added(QDate(2025, 5, 12), QTime(14, 2));
    relay.phones = {{QStringLiteral("quillmere-phone-1a"), added, QStringLiteral("Ada’s phone")},
                    {QStringLiteral("quillmere-phone-2b"), std::nullopt, QString()}};
    RelaySettingsSheet dialog(relay);
    EXPECT_TRUE(dialog.phoneList()->isHidden());
    EXPECT_FALSE(dialog.listPhonesButton()->isEnabled());
    administrator(dialog);
    dialog.listPhonesButton()->click();
    ASSERT_FALSE(dialog.phoneList()->isHidden());
    ASSERT_EQ(dialog.phoneList()->count(), 2);
    EXPECT_EQ(dialog.phoneList()->item(0)->text(),
              QStringLiteral("quillmere-phone-1a — added %1 — Ada’s phone")
                  .arg(QLocale().toString(added, QLocale::ShortFormat)));
    EXPECT_EQ(dialog.phoneList()->item(1)->text(), QStringLiteral("quillmere-phone-2b"));

    EXPECT_FALSE(dialog.removePhoneButton()->isEnabled());
    dialog.phoneList()->setCurrentRow(1);
    EXPECT_FALSE(dialog.removePhoneButton()->isEnabled()) << "the password went to the listing";
    administrator(dialog);
    ASSERT_TRUE(dialog.removePhoneButton()->isEnabled());
    dialog.removePhoneButton()->click();
    EXPECT_EQ(relay.calls.back(), QStringLiteral("removePhone admin quillmere-phone-2b"));
    ASSERT_EQ(dialog.phoneList()->count(), 1);
    EXPECT_EQ(dialog.phoneList()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("quillmere-phone-1a"));
    EXPECT_EQ(relay.passwords, (QStringList{QStringLiteral("hunter2"), QStringLiteral("hunter2")}));
}

TEST_F(RelaySheet, ThePhoneLinkIsShownOnAskingCopiedAsASecretAndClearedOnClose)
{
    setUpRelay();
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (const bool copiedSomethingElse : {false, true}) {
        clipboard->clear();
        RelaySettingsSheet dialog(relay);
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

TEST_F(RelaySheet, TheRelayButtonIsShownWhereTheProfileHasARelayAndOpensTheSheet)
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
    auto *dialog = section.findChild<RelaySettingsSheet *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
}

} // namespace
} // namespace quillmere::companion
