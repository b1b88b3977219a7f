#include "ui/task/git/GitSheets.h"

#include "ui/sheets/SheetChrome.h"
#include "ui/task/git/logic/GitActionsFlow.h"
#include "ui/task/git/logic/GitRules.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Links.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::task {

using namespace theme;

namespace {

constexpr int kMargin = 22;
constexpr int kSpacing = 12;
constexpr int kCommitWidth = 530;
constexpr int kPushWidth = 550;
constexpr int kScrollingRows = 7;
constexpr int kScrollingHeight = 190;
constexpr int kMessageHeight = 72;
constexpr int kDescriptionHeight = 95;

QString text(const std::string &outside)
{
    return shownText(QString::fromStdString(outside));
}

QLabel *heading(const QString &title, QWidget *parent)
{
    return new RoleLabel(title, TextStyle::headline, RoleLabel::Role::text, parent);
}

// A multi-line editor on a surface, without a frame or scroll bars of its
// own; Tab moves on, as in every other form of a sheet.
QPlainTextEdit *textEditor(const QString &name, int height, QWidget *parent, QVBoxLayout *column)
{
    auto *surface = new SurfaceFrame(8, parent);
    surface->setFixedHeight(height);
    auto *inside = new QVBoxLayout(surface);
    inside->setContentsMargins(7, 7, 7, 7);
    auto *editor = new QPlainTextEdit(surface);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setTabChangesFocus(true);
    editor->setFont(textFont(TextStyle::body));
    editor->setAccessibleName(name);
    inside->addWidget(editor);
    column->addWidget(surface);
    return editor;
}

} // namespace

QWidget *detail(const QString &label, const QString &value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("gitDetail"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(new RoleLabel(shownText(label), TextStyle::caption, RoleLabel::Role::muted, row));
    auto *shown = new RoleLabel(shownText(value), TextStyle::callout, RoleLabel::Role::text, row);
    shown->setFont(codeFont(TextStyle::callout));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(shown);
    row->setAccessibleName(label + QStringLiteral(": ") + value);
    return row;
}

QWidget *stagedRows(const std::vector<CommitPreview::Change> &changes, QWidget *parent)
{
    auto *surface = new SurfaceFrame(8, parent);
    surface->setObjectName(QStringLiteral("gitStagedFiles"));
    auto *outer = new QVBoxLayout(surface);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const auto &change : changes) {
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("gitStagedFile"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(9, 9, 9, 9);
        line->setSpacing(8);
        auto *path = new RoleLabel(text(change.path), TextStyle::body, RoleLabel::Role::text, row);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(path, 1, Qt::AlignTop);
        const QString word = stagedStatusText(change.status);
        auto *status = new RoleLabel(word, TextStyle::body, RoleLabel::Role::muted, row);
        status->setWordWrap(false);
        line->addWidget(status, 0, Qt::AlignTop);
        row->setAccessibleName(QString::fromStdString(change.path) + QStringLiteral(": ") + word);
        column->addWidget(row);
        // A row that repeats the last path is left without its rule, as the
        // last row is.
        if (change.path != changes.back().path)
            column->addWidget(new Divider(Qt::Horizontal, list));
    }
    if (changes.size() < kScrollingRows) {
        list->setParent(surface);
        outer->addWidget(list);
        return surface;
    }
    auto *scroll = new ThemedScrollView(Qt::Vertical, surface);
    scroll->setTrackRole([](const theme::Palette &palette) { return palette.panelShade(); });
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    scroll->setFixedHeight(kScrollingHeight);
    outer->addWidget(scroll);
    return surface;
}

GitSheet::GitSheet(WorkspaceModel &model, GitActionsFlow &flow, std::string fingerprint, int width,
                   const QString &title)
    : PanelSheet(model, width, kMargin, kSpacing), m_flow(flow), m_fingerprint(std::move(fingerprint))
{
    column()->addWidget(new sheets::SheetTitle(
        title, {.style = TextStyle::title2, .caption = {}, .close = nullptr}, this));
    setAccessibleName(title);
}

void GitSheet::addDetail(const QString &label, const std::string &value)
{
    column()->addWidget(detail(label, QString::fromStdString(value), this));
}

QLabel *GitSheet::addLine(const QString &line)
{
    auto *label = new RoleLabel(line, TextStyle::body, RoleLabel::Role::muted, this);
    label->setObjectName(QStringLiteral("gitSheetNote"));
    column()->addWidget(label);
    return label;
}

void GitSheet::addButtons(const QString &confirmTitle, const QString &confirmId, void (GitActionsFlow::*confirm)())
{
    m_cancel = makeCancelButton();
    m_confirm = new QPushButton(confirmTitle, this);
    m_confirm->setObjectName(confirmId);
    m_confirm->setAccessibleName(confirmTitle);
    glassPrimary(m_confirm, false);
    connect(m_confirm, &QPushButton::clicked, &m_flow, confirm);
    buttonRow(m_cancel, m_confirm);
}

void GitSheet::follow()
{
    const bool busy = m_flow.busy();
    // While a confirmation is under way neither Cancel nor Escape closes
    // the sheet: its outcome still has to show.
    setDismissible(!busy);
    m_cancel->setEnabled(!busy);
    setError(m_flow.operationError() ? std::optional(m_flow.operationError()->toStdString()) : std::nullopt);
    followFlow();
    m_confirm->setEnabled(canConfirm());
}

CommitSheet::CommitSheet(WorkspaceModel &model, GitActionsFlow &flow, const CommitPreview &preview)
    : GitSheet(model, flow, preview.fingerprint, kCommitWidth, QStringLiteral("Commit staged files"))
{
    setObjectName(QStringLiteral("taskCommitSheet"));
    addDetail(QStringLiteral("Repository"), preview.repository);
    addDetail(QStringLiteral("Branch"), preview.ref);
    if (preview.changes.empty()) {
        addLine(nothingStagedText(preview));
    } else {
        column()->addWidget(heading(QStringLiteral("Staged files"), this));
        column()->addWidget(stagedRows(preview.changes, this));
        column()->addWidget(heading(QStringLiteral("Commit message"), this));
        m_message = textEditor(QStringLiteral("Commit message"), kMessageHeight, this, column());
        m_message->setObjectName(QStringLiteral("taskCommitMessage"));
        m_message->setPlainText(flow.commitMessage());
        connect(m_message, &QPlainTextEdit::textChanged, this,
                [this] { m_flow.setCommitMessage(m_message->toPlainText()); });
    }
    addButtons(QStringLiteral("Create local commit"), QStringLiteral("taskConfirmCommit"),
               &GitActionsFlow::applyCommit);
    connect(&m_flow, &GitActionsFlow::textsChanged, this, &GitSheet::follow);
    follow();
}

bool CommitSheet::canConfirm() const
{
    return m_flow.canCreateCommit();
}

PushSheet::PushSheet(WorkspaceModel &model, GitActionsFlow &flow, const PushPreview &preview)
    : GitSheet(model, flow, preview.fingerprint, kPushWidth, QStringLiteral("Push task branch"))
{
    setObjectName(QStringLiteral("taskPushSheet"));
    addDetail(QStringLiteral("Repository"), preview.repository);
    addDetail(QStringLiteral("Destination"), preview.remote);
    addDetail(QStringLiteral("Branch"), preview.ref);
    addDetail(QStringLiteral("Commit"), preview.commit);
    switch (pushDestination(preview)) {
    case PushDestination::hasCommit:
        addLine(QStringLiteral("The destination already has this commit."));
        break;
    case PushDestination::movesTip:
        addDetail(QStringLiteral("Destination tip"), *preview.previous);
        break;
    case PushDestination::created:
        addLine(QStringLiteral("This creates the branch at the destination."));
        break;
    }
    addButtons(QStringLiteral("Push branch"), QStringLiteral("taskConfirmPush"), &GitActionsFlow::applyPush);
    follow();
}

bool PushSheet::canConfirm() const
{
    return m_flow.canPush();
}

PullSheet::PullSheet(WorkspaceModel &model, GitActionsFlow &flow, const PullPreview &preview)
    : GitSheet(model, flow, preview.fingerprint, kPushWidth, QStringLiteral("Draft pull request"))
{
    setObjectName(QStringLiteral("taskPullSheet"));
    column()->addWidget(detail(QStringLiteral("Repository"), repositoryText(preview), this));
    addDetail(QStringLiteral("From ") + QString::fromStdString(preview.branch), preview.commit);
    addDetail(QStringLiteral("Into ") + QString::fromStdString(preview.base), preview.baseCommit);
    if (showsCredentialLine(preview)) {
        auto *line = new QWidget(this);
        line->setObjectName(QStringLiteral("gitCredentialSource"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto *key = new QLabel(line);
        key->setPixmap(icons::symbolPixmap(QStringLiteral("key"), textSize(TextStyle::caption), paletteOf(this).muted(),
                                           devicePixelRatioF()));
        row->addWidget(key);
        row->addWidget(new RoleLabel(QStringLiteral("GitHub credential from Bitwarden"), TextStyle::caption,
                                     RoleLabel::Role::muted, line),
                       1);
        column()->addWidget(line);
    }

    m_form = new QWidget(this);
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(kSpacing);
    form->addWidget(heading(QStringLiteral("Title"), m_form));
    auto *titleSurface = new SurfaceFrame(8, m_form);
    auto *titleInside = new QVBoxLayout(titleSurface);
    titleInside->setContentsMargins(8, 8, 8, 8);
    m_title = new QLineEdit(flow.title(), titleSurface);
    m_title->setObjectName(QStringLiteral("taskPullTitle"));
    m_title->setPlaceholderText(QStringLiteral("Title"));
    m_title->setAccessibleName(QStringLiteral("Title"));
    m_title->setFrame(false);
    m_title->setFont(textFont(TextStyle::body));
    titleInside->addWidget(m_title);
    form->addWidget(titleSurface);
    form->addWidget(heading(QStringLiteral("Description"), m_form));
    m_description = textEditor(QStringLiteral("Description"), kDescriptionHeight, m_form, form);
    m_description->setObjectName(QStringLiteral("taskPullDescription"));
    m_description->setPlainText(flow.description());
    column()->addWidget(m_form);
    connect(m_title, &QLineEdit::textChanged, &m_flow, &GitActionsFlow::setTitle);
    connect(m_description, &QPlainTextEdit::textChanged, this,
            [this] { m_flow.setDescription(m_description->toPlainText()); });

    m_link = new QPushButton(this);
    m_link->setObjectName(QStringLiteral("taskPullLink"));
    m_link->setFlat(true);
    m_link->setCursor(Qt::PointingHandCursor);
    setButtonSymbol(m_link, QStringLiteral("arrow.up.right.square"), &Palette::actionAccent, true);
    connect(m_link, &QPushButton::clicked, this, [this] {
        if (const auto &receipt = m_flow.pullReceipt())
            theme::openLink(this, QUrl(QString::fromStdString(receipt->url), QUrl::StrictMode));
    });
    column()->addWidget(m_link, 0, Qt::AlignLeft);

    addButtons(QStringLiteral("Create draft on GitHub"), QStringLiteral("taskConfirmPullRequest"),
               &GitActionsFlow::applyPull);
    connect(&m_flow, &GitActionsFlow::textsChanged, this, &GitSheet::follow);
    follow();
}

void PullSheet::followFlow()
{
    const auto &receipt = m_flow.pullReceipt();
    const bool turned = m_form->isHidden() != receipt.has_value();
    m_form->setVisible(!receipt);
    m_link->setVisible(receipt.has_value());
    confirmButton()->setVisible(!receipt);
    cancelButton()->setText(receipt ? QStringLiteral("Close") : QStringLiteral("Cancel"));
    if (receipt) {
        m_link->setText(pullLinkText(*receipt));
        m_link->setAccessibleName(m_link->text());
        m_link->setToolTip(shownToolTip(QString::fromStdString(receipt->url)));
    }
    if (turned) {
        // The card is as tall as the sheet asks: a shorter face asks anew
        // at once, since a body that shrinks tells no one above it.
        column()->activate();
        layout()->invalidate();
        updateGeometry();
    }
}

bool PullSheet::canConfirm() const
{
    return m_flow.canCreatePull();
}

} // namespace quillmere::task

#include "moc_GitSheets.cpp"
