#include "ui/task/pane/TaskPaneEmptyState.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::task {

using namespace theme;

namespace {

constexpr int kMessageWidth = 300;

// The notice's symbol: decoration, left out of what a screen reader reads.
class NoticeSymbol : public QWidget
{
public:
    NoticeSymbol(QString symbol, QWidget *parent) : QWidget(parent), m_symbol(std::move(symbol))
    {
        const int side = int(std::ceil(icons::symbolSide(kSize)));
        setFixedSize(side, side);
        setAccessibleName({});
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        icons::paintSymbol(painter, rect(), m_symbol, kSize, paletteOf(this).muted(), QFont::Normal);
    }

private:
    static constexpr qreal kSize = 22;
    QString m_symbol;
};

} // namespace

TaskPaneEmptyState::TaskPaneEmptyState(const QString &symbol, const QString &title, const QString &message,
                                       QWidget *parent)
    : QWidget(parent), m_symbol(symbol)
{
    setObjectName(QStringLiteral("taskPaneEmptyState"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(new NoticeSymbol(symbol, this), 0, Qt::AlignHCenter);
    m_title = new RoleLabel(title, TextStyle::headline, RoleLabel::Role::text, this);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    // Wrapped labels go in without an alignment of their own: an aligned
    // item gets its width from its size hint and its height for another
    // width, and loses its last lines.
    column->addWidget(m_title);
    // The message may be a failure's text from the service: plain text, at
    // most 300 wide, its lines centred.
    m_message = new RoleLabel(shownText(message), TextStyle::callout, RoleLabel::Role::muted, this);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    m_message->setMaximumWidth(kMessageWidth);
    // Its height follows its width, as a wrapped label's does: without it
    // the layout gives it the height its size hint guesses, not the height
    // of its lines at the width it gets, and a narrow pane loses the last.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_message->setSizePolicy(policy);
    auto *messageRow = new QHBoxLayout;
    messageRow->addStretch(0);
    messageRow->addWidget(m_message, 1);
    messageRow->addStretch(0);
    column->addLayout(messageRow);
    column->addStretch(1);
}

QWidget *paneProgress(QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    auto *bar = new QProgressBar(holder);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(60, 6);
    bar->setAccessibleName(QStringLiteral("Loading"));
    column->addWidget(bar, 0, Qt::AlignCenter);
    return holder;
}

QString TaskPaneEmptyState::title() const
{
    return m_title->text();
}

QString TaskPaneEmptyState::message() const
{
    return m_message->text();
}

} // namespace quillmere::task

#include "moc_TaskPaneEmptyState.cpp"
