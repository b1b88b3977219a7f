#include "ui/window/WorkspaceOnboarding.h"

#include "ui/theme/Artwork.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"
#include "ui/window/PageParts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace Artwork = quillmere::theme::Artwork;
namespace icons = quillmere::theme::icons;

namespace quillmere::window {

using namespace theme;

namespace {

struct StepText
{
    const char *symbol; // empty: the app's own icon
    const char *heading;
    const char *body;
};

constexpr StepText kSteps[] = {
    {"", "Your tasks. Your agents.",
     "Organize your tasks by project. Keep the plan, files, and conversation with the work they belong to."},
    {"paperplane", "Give an agent a task.",
     "Open a task, choose Claude, Codex, or Gemini, and tell the agent what you need. Connect your agent in Settings "
     "when you’re ready."},
    {"checkmark.bubble", "Review the work.",
     "Read results, answer requests, and send revisions from the task. Follow progress on your synced phone or tablet."},
};

// The page's side margin, shared by the header, the content and the buttons.
constexpr int kSideMargin = 32;
constexpr int kContentWidth = 520;
constexpr int kPictureSize = 76;

// The picture's card.
class PictureCard : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 17, std::nullopt, paletteOf(this));
        painter.end();
        QLabel::paintEvent(event);
    }
};

// The walk-through's primary button: a capsule filled with the text colour,
// its arrow and label in the canvas colour, so it reads as the one way on.
class CapsuleButton : public QPushButton
{
public:
    static constexpr int kPadding = 15;
    static constexpr int kMinimumHeight = 34;
    static constexpr qreal kArrowSize = 13;
    static constexpr int kArrowGap = 6;

    using QPushButton::QPushButton;

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int arrow = qCeil(icons::symbolSide(kArrowSize));
        return {2 * kPadding + arrow + kArrowGap + metrics.horizontalAdvance(text()),
                qMax(kMinimumHeight, metrics.height() + 12)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette palette = paletteOf(this);
        if (isDown())
            painter.setOpacity(0.82);
        const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.text());
        painter.drawRoundedRect(face, face.height() / 2, face.height() / 2);
        if (hasFocus()) {
            // Inside the face, in the colour behind it: the accent may be
            // the face's own colour.
            painter.setPen(QPen(palette.canvas(), theme::kFocusRingWidth));
            painter.setBrush(Qt::NoBrush);
            const QRectF ring = face.adjusted(2.5, 2.5, -2.5, -2.5);
            painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
        }
        const QFontMetrics metrics(font());
        const qreal arrow = icons::symbolSide(kArrowSize);
        const qreal width = arrow + kArrowGap + metrics.horizontalAdvance(text());
        const qreal left = (this->width() - width) / 2;
        icons::paintSymbol(painter, QRectF(left, (height() - arrow) / 2, arrow, arrow), QStringLiteral("arrow.right"),
                           kArrowSize, palette.canvas(), QFont::DemiBold);
        painter.setPen(palette.canvas());
        painter.setFont(font());
        painter.drawText(QRectF(left + arrow + kArrowGap, 0, width - arrow - kArrowGap, height()),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    }
};

} // namespace

WorkspaceOnboarding::WorkspaceOnboarding(std::function<void()> finish, QWidget *parent)
    : QWidget(parent), m_finish(std::move(finish)), m_picture(new PictureCard(this)), m_heading(new QLabel(this)),
      m_body(new QLabel(this)), m_progress(new QLabel(this)), m_back(new QPushButton(QStringLiteral("Back"), this)),
      m_primary(new CapsuleButton(this))
{
    setObjectName(QStringLiteral("onboarding"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(kSideMargin, 22, kSideMargin, 22);
    auto *welcome = new QLabel(QStringLiteral("Welcome to Quillmere"), this);
    welcome->setFont(textFont(TextStyle::headline));
    auto *skip = new QPushButton(QStringLiteral("Skip"), this);
    skip->setObjectName(QStringLiteral("welcomeSkip"));
    connect(skip, &QPushButton::clicked, this, [this] { m_finish(); });
    header->addWidget(welcome);
    header->addStretch(1);
    header->addWidget(skip);
    column->addLayout(header);
    column->addStretch(1);

    auto *content = new QWidget(this);
    content->setMaximumWidth(kContentWidth + 2 * kSideMargin);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    stack->setSpacing(18);
    m_picture->setObjectName(QStringLiteral("welcomePicture"));
    m_picture->setFixedSize(kPictureSize, kPictureSize);
    m_picture->setAlignment(Qt::AlignCenter);
    m_heading->setObjectName(QStringLiteral("welcomeHeading"));
    m_heading->setWordWrap(true);
    m_body->setWordWrap(true);
    m_body->setMinimumHeight(54);
    m_body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_body->setFont(textFont(TextStyle::lead));
    stack->addWidget(m_picture);
    stack->addWidget(m_heading);
    stack->addWidget(m_body);
    // The column takes its whole width where the window has it; only what is
    // left over goes to either side.
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(content, 1000);
    centre->addStretch(1);
    column->addLayout(centre);
    column->addStretch(1);
    column->addWidget(new Divider(Qt::Horizontal, this));

    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(kSideMargin, 20, kSideMargin, 20);
    row->setSpacing(12);
    row->addWidget(m_back);
    row->addStretch(1);
    m_primary->setFont(textFont(TextStyle::headline));
    m_primary->setFlat(true);
    m_primary->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_primary);
    m_progress->setParent(footer);
    m_progress->setAlignment(Qt::AlignCenter);
    m_progress->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_progress->setObjectName(QStringLiteral("welcomeProgress"));
    column->addWidget(footer);

    connect(m_back, &QPushButton::clicked, this, &WorkspaceOnboarding::back);
    connect(m_primary, &QPushButton::clicked, this, &WorkspaceOnboarding::advance);
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this, this, &WorkspaceOnboarding::advance);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    }
    showStep();
}

QString WorkspaceOnboarding::progressText() const
{
    return QStringLiteral("%1 of %2").arg(static_cast<int>(m_step) + 1).arg(3);
}

void WorkspaceOnboarding::advance()
{
    if (m_step == Step::review) {
        m_finish();
        return;
    }
    m_step = static_cast<Step>(static_cast<int>(m_step) + 1);
    showStep();
}

void WorkspaceOnboarding::back()
{
    if (m_step == Step::welcome)
        return;
    m_step = static_cast<Step>(static_cast<int>(m_step) - 1);
    showStep();
}

void WorkspaceOnboarding::showStep()
{
    const StepText &text = kSteps[static_cast<int>(m_step)];
    const Palette palette = paletteOf(this);
    const qreal ratio = devicePixelRatioF();
    if (*text.symbol) {
        m_picture->setPixmap(
            icons::symbolPixmap(QString::fromLatin1(text.symbol), 32, palette.accent(), ratio, QFont::Normal));
    } else {
        m_picture->setPixmap(Artwork::applicationIcon(64, ratio));
    }
    // The last two words stay together: a heading never ends on a lone word.
    QString heading = QString::fromUtf8(text.heading);
    if (const qsizetype last = heading.lastIndexOf(QLatin1Char(' ')); last > 0)
        heading[last] = QChar(0x00A0);
    m_heading->setText(heading);
    m_heading->setAccessibleName(QString::fromUtf8(text.heading));
    m_heading->setFont(palette.display(TextStyle::masthead, QFont::DemiBold));
    m_body->setText(QString::fromUtf8(text.body));
    QPalette muted = m_body->palette();
    muted.setColor(QPalette::WindowText, palette.muted());
    m_body->setPalette(muted);
    m_progress->setPalette(muted);
    m_progress->setText(progressText());
    m_progress->setAccessibleName(QStringLiteral("Step %1 of %2").arg(static_cast<int>(m_step) + 1).arg(3));
    m_back->setVisible(m_step != Step::welcome);
    m_back->setIcon(QIcon(icons::symbolPixmap(QStringLiteral("arrow.left"), 13, palette.text(), ratio)));
    const bool last = m_step == Step::review;
    m_primary->setText(last ? QStringLiteral("Get started") : QStringLiteral("Continue"));
    m_primary->setObjectName(last ? QStringLiteral("welcomeFinish") : QStringLiteral("welcomeContinue"));
    m_primary->updateGeometry();
    m_primary->update();
    m_progress->setGeometry(m_progress->parentWidget()->rect());
}

void WorkspaceOnboarding::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        showStep();
    QWidget::changeEvent(event);
}

void WorkspaceOnboarding::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), paletteOf(this).canvas());
}

void WorkspaceOnboarding::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_progress->setGeometry(m_progress->parentWidget()->rect());
}

} // namespace quillmere::window

#include "moc_WorkspaceOnboarding.cpp"
