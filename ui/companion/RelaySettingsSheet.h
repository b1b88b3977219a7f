#pragma once

#include "ui/sheets/SheetOverlay.h"
#include "ui/theme/RoleLabel.h"

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QVBoxLayout;
class QLineEdit;
class QPushButton;
class QPlainTextEdit;

namespace quillmere::companion {

class QrFrame;

struct RelayStatus
{
    QString server;
    QString account;
    std::uint32_t generation = 1;
    int unreadable = 0; // records the computer could not open
    QString pin;        // the server certificate's SHA-256 as openssl prints it; empty without one
    // The workspace syncs through another relay account than this one.
    bool boundElsewhere = false;
    // What keeps the relay from being reached as set up, as a sentence; empty when nothing does.
    QString problem;
};

// One phone user of the relay.
struct RelayPhone
{
    QString user;
    std::optional<QDateTime> createdAt; // none for a user made before the app wrote it
    QString device;                     // the paired device that writes as this user, when known
};

struct RelayCheckResult
{
    QString name;
    bool passed = false;
    QString detail;
};

// The relay's operations as the dialog drives them. A failure is thrown as a
// pairwell::Error, whose sentence is shown as it is (any other failure shows
// a sentence of the dialog's own).
// The administrator's password is handed to the one operation that needs it
// and kept nowhere.
class RelayOperations
{
public:
    virtual ~RelayOperations() = default;

    // None until the relay is set up.
    virtual std::optional<RelayStatus> status() const = 0;
    // `pin`: the certificate's SHA-256 as the user pasted it, or empty.
    virtual QCoro::Task<> setUp(QString server, QString administrator, QString password, QString pin) = 0;
    // The same account and key on another server.
    virtual QCoro::Task<> moveRelay(QString server, QString administrator, QString password, QString pin) = 0;
    // The workspace syncs through the relay's current account from now on.
    virtual QCoro::Task<> bindWorkspace() = 0;
    // The new phone's relay link, as text.
    virtual QCoro::Task<QString> addPhone(QString administrator, QString password) = 0;
    virtual QCoro::Task<std::vector<RelayPhone>> listPhones(QString administrator, QString password) = 0;
    virtual QCoro::Task<> removePhone(QString administrator, QString password, QString phoneUser) = 0;
    virtual QCoro::Task<> rotateKey() = 0;
    // How many records went.
    virtual QCoro::Task<int> repair() = 0;
    virtual QCoro::Task<std::vector<RelayCheckResult>> check(QString administrator, QString password) = 0;
};

// The relay's own settings: the server and the administrator for the setup,
// the account's status, and its phones, key, repair and check. A sheet over
// Settings (a window of its own where no sheet layer holds it); "Done",
// Escape and the window's close button close it. While the relay is not set
// up it says what a relay is and where the setup is explained. The note and
// the failure's sentence stay in view below what scrolls.
class RelaySettingsSheet : public QWidget, public sheets::SelfManagedSheet
{
    Q_OBJECT

public:
    static constexpr int kWidth = 560;

    explicit RelaySettingsSheet(RelayOperations &relay, QWidget *parent = nullptr);
    ~RelaySettingsSheet() override;

    // Shows the sheet over the one holding `from`, or alone in a window.
    static RelaySettingsSheet *present(RelayOperations &relay, QWidget *from);

    // "Done" and Escape: closes the sheet, even while an operation runs (its
    // outcome then goes nowhere).
    void requestCancel() override { dismiss(); }

    QLineEdit *serverField() const { return m_server; }
    QLineEdit *pinField() const { return m_pin; }
    QLineEdit *administratorField() const { return m_administrator; }
    QLineEdit *passwordField() const { return m_password; }
    QPushButton *setUpButton() const { return m_setUp; }
    QPushButton *moveButton() const { return m_move; }
    QPushButton *bindButton() const { return m_bind; }
    QLabel *boundElsewhereLine() const { return m_boundElsewhere; }
    QPushButton *addPhoneButton() const { return m_addPhone; }
    QPushButton *listPhonesButton() const { return m_listPhones; }
    // The phones listed last; each item's Qt::UserRole holds its user name.
    QListWidget *phoneList() const { return m_phones; }
    QPushButton *showLinkButton() const { return m_showLink; }
    QPushButton *copyLinkButton() const { return m_copyLink; }
    QPushButton *removePhoneButton() const { return m_removePhone; }
    QPushButton *rotateButton() const { return m_rotate; }
    QPushButton *repairButton() const { return m_repair; }
    QPushButton *checkButton() const { return m_check; }
    QPushButton *doneButton() const { return m_done; }
    QLabel *explanation() const { return m_explanation; }
    QLabel *statusLine() const { return m_status; }
    QLabel *noteLine() const { return m_note; }
    QLabel *errorLine() const { return m_error; }
    QLabel *linkText() const { return m_linkText; }
    QrFrame *linkCode() const { return m_linkCode; }
    QPlainTextEdit *checkResults() const { return m_results; }

protected:
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void build();
    void dismiss();
    void buildAccount(QVBoxLayout *stack);
    void buildPhones(QVBoxLayout *stack);
    void buildUpkeep(QVBoxLayout *stack);
    QCoro::Task<> runSetUp(bool move);
    QCoro::Task<> runBind();
    QCoro::Task<> runAddPhone();
    QCoro::Task<> runListPhones();
    QCoro::Task<> runRemovePhone();
    QCoro::Task<> runRotate();
    QCoro::Task<> runRepair();
    QCoro::Task<> runCheck();

    void begin();
    void finish(std::optional<QString> error, QString note = {});
    // Takes the password out of its field: it goes to one operation only.
    QString takePassword();
    void forgetLink();
    void showState();

    RelayOperations &m_relay;
    bool m_busy = false;
    bool m_closing = false;
    // The error line says the status's problem, not an operation's failure.
    bool m_showsProblem = false;
    QString m_link;
    QString m_copied;

    QLineEdit *m_server = nullptr;
    QLineEdit *m_pin = nullptr;
    QLineEdit *m_administrator = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_setUp = nullptr;
    QPushButton *m_move = nullptr;
    QPushButton *m_bind = nullptr;
    QLabel *m_boundElsewhere = nullptr;
    QPushButton *m_addPhone = nullptr;
    QPushButton *m_listPhones = nullptr;
    QListWidget *m_phones = nullptr;
    QPushButton *m_showLink = nullptr;
    QPushButton *m_copyLink = nullptr;
    QPushButton *m_removePhone = nullptr;
    QPushButton *m_rotate = nullptr;
    QPushButton *m_repair = nullptr;
    QPushButton *m_check = nullptr;
    QPushButton *m_done = nullptr;
    theme::RoleLabel *m_explanation = nullptr;
    QLabel *m_status = nullptr;
    theme::RoleLabel *m_error = nullptr;
    theme::RoleLabel *m_note = nullptr;
    QLabel *m_linkText = nullptr;
    QrFrame *m_linkCode = nullptr;
    QPlainTextEdit *m_results = nullptr;
};

} // namespace quillmere::companion
