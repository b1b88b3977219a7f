#include "ui/companion/RelaySettingsSheet.h"

#include "service/ServiceBundle.h"
#include "ui/companion/CompanionHostInvitationView.h"
#include "ui/companion/InvitationQr.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/theme/Divider.h"
#include "ui/theme/FittingScrollView.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/SecretClipboard.h"
#include "ui/theme/ThemedScrollView.h"

#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quillmere::companion {

using namespace theme;

using Role = RoleLabel::Role;

namespace {

constexpr int kMargin = 20;

QLabel *plainRelayLabel(QWidget *parent, Role role = Role::text)
{
    // Whatever the server or the operation says stays text.
    auto *label = new RoleLabel({}, TextStyle::body, role, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton *button(const QString &text, QWidget *parent, QBoxLayout *row)
{
    auto *made = new QPushButton(text, parent);
    made->setAccessibleName(text);
    made->setAutoDefault(false);
    row->addWidget(made);
    return made;
}

bool isEscape(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

RelaySettingsSheet::RelaySettingsSheet(RelayOperations &relay, QWidget *parent) : QWidget(parent), m_relay(relay)
{
    setObjectName(QStringLiteral("relaySettings"));
    setWindowTitle(QStringLiteral("Relay"));
    setFixedWidth(kWidth);
    build();
    for (QLineEdit *field : {m_server, m_pin, m_administrator, m_password})
        connect(field, &QLineEdit::textChanged, this, &RelaySettingsSheet::showState);
    connect(m_phones, &QListWidget::itemSelectionChanged, this, &RelaySettingsSheet::showState);
    showState();
}

RelaySettingsSheet *RelaySettingsSheet::present(RelayOperations &relay, QWidget *from)
{
    auto *sheet = new RelaySettingsSheet(relay);
    theme::applyPalette(sheet, theme::paletteOf(from));
    if (auto *overlay = sheets::SheetOverlay::of(from)) {
        overlay->push(sheet);
    } else {
        // Shown alone (tests, screenshots): a window of its own.
        sheet->setParent(from, Qt::Window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
    }
    return sheet;
}

void RelaySettingsSheet::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setObjectName(QStringLiteral("relayDone"));
    m_done->setAccessibleName(m_done->text());
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, &RelaySettingsSheet::dismiss);
    auto *title = new sheets::SheetTitle(
        QStringLiteral("Relay"),
        sheets::SheetTitle::Compact{.style = TextStyle::title2, .caption = {}, .close = m_done},
        this);
    title->setContentsMargins(kMargin, kMargin, kMargin, 12);
    outer->addWidget(title);
    outer->addWidget(new theme::Divider(Qt::Horizontal, this));

    auto *scroll = new theme::FittingScrollView(this);
    scroll->setObjectName(QStringLiteral("relayBody"));
    scroll->setTrack(sheets::SheetOverlay::sheetBackground(theme::paletteOf(this)));
    auto *body = new QWidget;
    auto *stack = new QVBoxLayout(body);
    stack->setContentsMargins(kMargin, 16, kMargin, 16);
    stack->setSpacing(12);
    // The guide installed with the app: an installed app has no source
    // folder to send the user to.
    const QString guide =
        QDir(ServiceBundle::forApplication().resources).filePath(QStringLiteral("docs/relay-setup.md"));
    m_explanation = new RoleLabel(
        QStringLiteral("A relay is a CouchDB server of your own that this computer and your phones both reach: they "
                       "sync through it, and what they leave there is sealed with a key only they hold. "
                       "%1, installed with Quillmere, explains how to set up the server; then give "
                       "its address and an administrator here, once.")
            .arg(guide),
        TextStyle::body, Role::muted, body);
    m_explanation->setObjectName(QStringLiteral("relayExplanation"));
    m_explanation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_explanation);
    buildAccount(stack);
    stack->addWidget(new theme::Divider(Qt::Horizontal, body));
    buildPhones(stack);
    stack->addWidget(new theme::Divider(Qt::Horizontal, body));
    buildUpkeep(stack);
    stack->addStretch(1);
    scroll->setWidget(body);
    body->setAutoFillBackground(false); // setWidget turned it on
    outer->addWidget(scroll, 1);

    // The outcome stays in view below what scrolls.
    auto *footer = new QVBoxLayout;
    footer->setContentsMargins(kMargin, 10, kMargin, kMargin);
    footer->setSpacing(6);
    m_note = new RoleLabel({}, TextStyle::caption, Role::muted, this);
    m_note->setObjectName(QStringLiteral("relayNote"));
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    footer->addWidget(m_note);
    m_error = new RoleLabel({}, TextStyle::caption, Role::danger, this);
    m_error->setObjectName(QStringLiteral("relayError"));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();
    footer->addWidget(m_error);
    outer->addWidget(new theme::Divider(Qt::Horizontal, this));
    outer->addLayout(footer);
}

void RelaySettingsSheet::buildAccount(QVBoxLayout *stack)
{
    QWidget *body = stack->parentWidget();
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto row = [&](const QString &name, QLineEdit *field) {
        field->setAccessibleName(name);
        form->addRow(new RoleLabel(name, TextStyle::body, Role::text, body), field);
    };
    m_server = new QLineEdit(body);
    m_server->setPlaceholderText(QStringLiteral("https://relay.example:6984"));
    row(QStringLiteral("Server"), m_server);
    m_pin = new QLineEdit(body);
    m_pin->setPlaceholderText(QStringLiteral("SHA-256 fingerprint, for a self-signed certificate"));
    row(QStringLiteral("Certificate"), m_pin);
    m_administrator = new QLineEdit(body);
    row(QStringLiteral("Administrator"), m_administrator);
    m_password = new QLineEdit(body);
    m_password->setEchoMode(QLineEdit::Password);
    row(QStringLiteral("Password"), m_password);
    stack->addLayout(form);

    auto *account = new QHBoxLayout;
    m_setUp = button(QStringLiteral("Set Up"), body, account);
    theme::glassPrimary(m_setUp);
    connect(m_setUp, &QPushButton::clicked, this, [this] { runSetUp(false); });
    m_move = button(QStringLiteral("Move relay"), body, account);
    connect(m_move, &QPushButton::clicked, this, [this] { runSetUp(true); });
    account->addStretch(1);
    stack->addLayout(account);

    m_status = plainRelayLabel(body);
    m_status->setObjectName(QStringLiteral("relayStatus"));
    stack->addWidget(m_status);
    auto *bound = new QHBoxLayout;
    m_boundElsewhere = plainRelayLabel(body);
    m_boundElsewhere->setText(QStringLiteral("This workspace syncs through another relay account."));
    bound->addWidget(m_boundElsewhere, 1);
    m_bind = button(QStringLiteral("Sync through this relay"), body, bound);
    connect(m_bind, &QPushButton::clicked, this, [this] { runBind(); });
    stack->addLayout(bound);
}

void RelaySettingsSheet::buildPhones(QVBoxLayout *stack)
{
    QWidget *body = stack->parentWidget();
    auto *phones = new QHBoxLayout;
    m_addPhone = button(QStringLiteral("Add phone"), body, phones);
    connect(m_addPhone, &QPushButton::clicked, this, [this] { runAddPhone(); });
    m_listPhones = button(QStringLiteral("Show phones"), body, phones);
    connect(m_listPhones, &QPushButton::clicked, this, [this] { runListPhones(); });
    m_removePhone = button(QStringLiteral("Remove phone"), body, phones);
    connect(m_removePhone, &QPushButton::clicked, this, [this] { runRemovePhone(); });
    phones->addStretch(1);
    stack->addLayout(phones);
    m_phones = new QListWidget(body);
    m_phones->setObjectName(QStringLiteral("relayPhones"));
    m_phones->setAccessibleName(QStringLiteral("Phones"));
    m_phones->setSelectionMode(QAbstractItemView::SingleSelection);
    m_phones->hide();
    stack->addWidget(m_phones);

    auto *link = new QHBoxLayout;
    m_showLink = button(QStringLiteral("Show link"), body, link);
    connect(m_showLink, &QPushButton::clicked, this, [this] {
        m_linkCode->setImage(qrImage(m_link));
        m_linkCode->show();
        m_linkText->setText(m_link);
        m_linkText->show();
        showState();
    });
    m_copyLink = button(QStringLiteral("Copy link"), body, link);
    connect(m_copyLink, &QPushButton::clicked, this, [this] {
        theme::copySecret(m_link);
        m_copied = m_link;
    });
    link->addStretch(1);
    stack->addLayout(link);
    m_linkCode = new QrFrame(body);
    m_linkCode->hide();
    stack->addWidget(m_linkCode, 0, Qt::AlignLeft);
    m_linkText = plainRelayLabel(body);
    m_linkText->setObjectName(QStringLiteral("relayLink"));
    m_linkText->hide();
    stack->addWidget(m_linkText);
}

void RelaySettingsSheet::buildUpkeep(QVBoxLayout *stack)
{
    QWidget *body = stack->parentWidget();
    auto *upkeep = new QHBoxLayout;
    m_rotate = button(QStringLiteral("Rotate relay key"), body, upkeep);
    connect(m_rotate, &QPushButton::clicked, this, [this] { runRotate(); });
    m_repair = button(QStringLiteral("Repair relay"), body, upkeep);
    connect(m_repair, &QPushButton::clicked, this, [this] { runRepair(); });
    m_check = button(QStringLiteral("Check relay"), body, upkeep);
    connect(m_check, &QPushButton::clicked, this, [this] { runCheck(); });
    upkeep->addStretch(1);
    stack->addLayout(upkeep);
    m_results = new QPlainTextEdit(body);
    m_results->setObjectName(QStringLiteral("relayCheckResults"));
    m_results->setAccessibleName(QStringLiteral("Check results"));
    m_results->setReadOnly(true);
    m_results->setTabChangesFocus(true);
    m_results->setMaximumHeight(200);
    m_results->verticalScrollBar()->setProperty(theme::ThemedScrollView::kThemedProperty, true);
    m_results->hide();
    stack->addWidget(m_results);
}

RelaySettingsSheet::~RelaySettingsSheet()
{
    theme::clearSecret(m_copied);
}

void RelaySettingsSheet::dismiss()
{
    auto *overlay = sheets::SheetOverlay::of(this);
    if (!overlay) {
        close();
        return;
    }
    if (m_closing)
        return;
    m_closing = true;
    overlay->dismiss(this);
}

void RelaySettingsSheet::hideEvent(QHideEvent *event)
{
    // The link carries a phone's password and the relay key: it leaves with the sheet.
    forgetLink();
    QWidget::hideEvent(event);
}

bool RelaySettingsSheet::event(QEvent *event)
{
    // Escape closes this sheet, whatever else in the window listens for it.
    if (event->type() == QEvent::ShortcutOverride && isEscape(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void RelaySettingsSheet::keyPressEvent(QKeyEvent *event)
{
    if (isEscape(event)) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RelaySettingsSheet::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), sheets::SheetOverlay::sheetBackground(theme::paletteOf(this)));
}

void RelaySettingsSheet::forgetLink()
{
    theme::clearSecret(m_copied);
    m_copied.clear();
    m_link.clear();
    m_linkText->clear();
    m_linkText->hide();
    m_linkCode->setImage({});
    m_linkCode->hide();
    showState();
}

QString RelaySettingsSheet::takePassword()
{
    const QString password = m_password->text();
    m_password->clear();
    return password;
}

void RelaySettingsSheet::begin()
{
    m_busy = true;
    m_showsProblem = false;
    m_error->clear();
    m_error->hide();
    // The server may take its time (or never answer, until the wait runs
    // out): the sheet says it is at work.
    m_note->setText(QStringLiteral("Waiting for the relay server…"));
    showState();
}

void RelaySettingsSheet::finish(std::optional<QString> error, QString note)
{
    m_busy = false;
    m_showsProblem = false;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_note->setText(note);
    showState();
}

void RelaySettingsSheet::showState()
{
    const auto status = m_relay.status();
    if (status) {
        QString text = QStringLiteral("Server: %1\n").arg(status->server);
        if (!status->pin.isEmpty())
            text += QStringLiteral("Certificate: %1\n").arg(status->pin);
        m_status->setText(text
                          + QStringLiteral("Account: %1\nKey generation: %2\nUnreadable records: %3")
                                .arg(status->account)
                                .arg(status->generation)
                                .arg(status->unreadable));
    } else {
        m_status->setText(QStringLiteral("The relay is not set up."));
    }
    m_explanation->setVisible(!status);
    m_note->setVisible(!m_note->text().isEmpty());
    // A problem of the saved settings stands at the foot while no
    // operation runs and no failure of one is shown.
    if (!m_busy && (m_error->isHidden() || m_showsProblem)) {
        const QString problem = status ? status->problem : QString();
        m_showsProblem = !problem.isEmpty();
        m_error->setText(problem);
        m_error->setVisible(m_showsProblem);
    }

    const bool administrator = !m_administrator->text().isEmpty() && !m_password->text().isEmpty();
    const QString server = m_server->text().trimmed();
    m_setUp->setEnabled(!m_busy && !status && administrator && !server.isEmpty());
    m_move->setVisible(status.has_value());
    m_move->setEnabled(!m_busy && status && administrator && !server.isEmpty());
    m_boundElsewhere->setVisible(status && status->boundElsewhere);
    m_bind->setVisible(status && status->boundElsewhere);
    m_bind->setEnabled(!m_busy);
    m_addPhone->setEnabled(!m_busy && status && administrator);
    m_listPhones->setEnabled(!m_busy && status && administrator);
    m_removePhone->setEnabled(!m_busy && status && administrator && !m_phones->selectedItems().isEmpty());
    m_check->setEnabled(!m_busy && status && administrator);
    m_rotate->setEnabled(!m_busy && status);
    m_repair->setEnabled(!m_busy && status);
    m_showLink->setVisible(!m_link.isEmpty() && m_linkText->isHidden());
    m_copyLink->setVisible(!m_link.isEmpty());
}

} // namespace quillmere::companion

#include "moc_RelaySettingsSheet.cpp"
