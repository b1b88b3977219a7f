#include "ui/task/pane/TaskChangesView.h"

#include "ui/task/pane/TaskDiffView.h"
#include "ui/task/pane/TaskPaneEmptyState.h"
#include "ui/task/pane/logic/ChangesRules.h"
#include "ui/task/pane/logic/TaskChangesLoader.h"
#include "ui/theme/Divider.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"
#include "ui/theme/core/TaskChangeCount.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace theme;

namespace {

constexpr int kRowHeight = 41;
constexpr int kRowGap = 2;
constexpr int kListInset = 6;

QString text(const std::string &s)
{
    return shownText(s);
}

QColor markerColor(const std::string &status, const Palette &palette)
{
    if (status == "added")
        return palette.done();
    if (status == "deleted")
        return palette.danger();
    return palette.muted();
}

// The totals as three texts in their colours, read as one.
class ChangeCountLabel : public QWidget
{
public:
    explicit ChangeCountLabel(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("taskChangeCount"));
        setFont(countFont());
    }
    void setCount(const TaskChangeCount &count)
    {
        m_count = count;
        setAccessibleName(count.accessibleName);
        updateGeometry();
        update();
    }
    const TaskChangeCount &count() const { return m_count; }
    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(m_count.files) + m.horizontalAdvance(m_count.added)
                    + m.horizontalAdvance(m_count.deleted) + 2 * kGap,
                m.height()};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(font());
        const Palette palette = paletteOf(this);
        const QFontMetrics m(font());
        int x = 0;
        const auto part = [&](const QString &s, const QColor &color) {
            painter.setPen(color);
            painter.drawText(QRect(x, 0, m.horizontalAdvance(s), height()), Qt::AlignVCenter | Qt::AlignLeft, s);
            x += m.horizontalAdvance(s) + kGap;
        };
        part(m_count.files, palette.text());
        part(m_count.added, palette.done());
        part(m_count.deleted, palette.danger());
    }

private:
    static constexpr int kGap = 4;
    static QFont countFont() { return textFont(TextStyle::callout, QFont::DemiBold); }
    TaskChangeCount m_count;
};

} // namespace

// The changed files, one row each, identified by path.
class FileListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void setFiles(const std::vector<TaskChangeFile> &files)
    {
        if (files == m_files)
            return;
        beginResetModel();
        m_files = files;
        endResetModel();
    }
    const std::vector<TaskChangeFile> &files() const { return m_files; }
    int rowOf(const std::string &key) const
    {
        for (std::size_t i = 0; i < m_files.size(); ++i)
            if (m_files[i].key() == key)
                return int(i);
        return -1;
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_files.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_files.size()))
            return {};
        const TaskChangeFile &f = m_files[std::size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return text(f.path);
        case Qt::AccessibleTextRole:
            return text(f.path) + QStringLiteral(", ") + text(f.status) + QStringLiteral(", ")
                   + QString::number(f.added) + QStringLiteral(" added, ") + QString::number(f.deleted)
                   + QStringLiteral(" removed");
        default:
            return {};
        }
    }

private:
    std::vector<TaskChangeFile> m_files;
};

namespace {

class FileRowDelegate : public QStyledItemDelegate
{
public:
    FileRowDelegate(const FileListModel &files, QObject *parent) : QStyledItemDelegate(parent), m_files(files) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width(), kRowHeight + kRowGap};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const TaskChangeFile &file = m_files.files()[std::size_t(index.row())];
        const Palette palette = paletteOf(option.widget);
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(0, 0, 0, -kRowGap);
        if (selected) {
            QPainterPath shape;
            shape.addRoundedRect(row, 7, 7);
            painter->fillPath(shape, palette.hoverShade());
        }
        const QRectF inner = row.adjusted(8, 5, -8, -5);

        // The marker letter on its tinted square.
        const QColor marker = markerColor(file.status, palette);
        const QRectF square(inner.left(), row.center().y() - 8, 16, 16);
        QColor tint = marker;
        tint.setAlphaF(0.14f);
        QPainterPath rounded;
        rounded.addRoundedRect(square, 4, 4);
        painter->fillPath(rounded, tint);
        painter->setPen(marker);
        painter->setFont(codeFont(TextStyle::caption2, QFont::Bold));
        const auto letter = file.marker();
        painter->drawText(square, Qt::AlignCenter, QString::fromLatin1(letter.data(), qsizetype(letter.size())));

        // The counts on the right.
        qreal right = inner.right();
        if (file.binary) {
            painter->setFont(textFont(TextStyle::caption2));
            painter->setPen(palette.muted());
            const QString word = QStringLiteral("binary");
            const qreal w = QFontMetricsF(painter->font()).horizontalAdvance(word);
            painter->drawText(QRectF(right - w, inner.top(), w, inner.height()), Qt::AlignVCenter, word);
            right -= w;
        } else {
            const QFont mono = codeFont(TextStyle::caption);
            painter->setFont(mono);
            const QFontMetricsF m(mono);
            const QString removed = QStringLiteral("−") + QString::number(file.deleted);
            const QString added = QStringLiteral("+") + QString::number(file.added);
            const qreal wr = m.horizontalAdvance(removed);
            painter->setPen(palette.danger());
            painter->drawText(QRectF(right - wr, inner.top(), wr, inner.height()), Qt::AlignVCenter, removed);
            right -= wr + 6;
            const qreal wa = m.horizontalAdvance(added);
            painter->setPen(palette.done());
            painter->drawText(QRectF(right - wa, inner.top(), wa, inner.height()), Qt::AlignVCenter, added);
            right -= wa;
        }

        // The name, and its folder under it.
        const QString path = text(file.path);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString name = slash < 0 ? path : path.mid(slash + 1);
        const QString folder = slash <= 0 ? QString() : path.left(slash);
        const qreal left = square.right() + 8;
        const qreal width = std::max<qreal>(0, right - 4 - left);
        const QFont nameFont = textFont(TextStyle::callout, selected ? QFont::DemiBold : QFont::Normal);
        const QFont folderFont = textFont(TextStyle::caption2);
        const qreal nameHeight = QFontMetricsF(nameFont).height();
        const qreal folderHeight = folder.isEmpty() ? 0 : QFontMetricsF(folderFont).height();
        qreal y = row.center().y() - (nameHeight + folderHeight) / 2;
        painter->setFont(nameFont);
        painter->setPen(palette.text());
        painter->drawText(QRectF(left, y, width, nameHeight), Qt::AlignVCenter,
                          QFontMetricsF(nameFont).elidedText(name, Qt::ElideRight, width));
        if (!folder.isEmpty()) {
            y += nameHeight;
            painter->setFont(folderFont);
            painter->setPen(palette.muted());
            painter->drawText(QRectF(left, y, width, folderHeight), Qt::AlignVCenter,
                              QFontMetricsF(folderFont).elidedText(folder, Qt::ElideLeft, width));
        }
        painter->restore();
    }

private:
    const FileListModel &m_files;
};

// Inset on every side; its rows are painted by the delegate.
class FileList : public QListView
{
public:
    explicit FileList(QWidget *parent) : QListView(parent)
    {
        setViewportMargins(kListInset, kListInset, kListInset, kListInset);
        verticalScrollBar()->setProperty(ThemedScrollView::kThemedProperty, true);
    }
};

} // namespace

TaskChangesView::TaskChangesView(WorkspaceModel &model, const WorkItem &task, std::optional<std::string> runId,
                                 QWidget *parent)
    : QWidget(parent), m_loader(new TaskChangesLoader(model, task.id, std::move(runId), this))
{
    setObjectName(QStringLiteral("taskChangesView"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    connect(m_loader, &TaskChangesLoader::changed, this, &TaskChangesView::render);
    render();
}

TaskChangesView::~TaskChangesView() = default;

void TaskChangesView::setRun(std::optional<std::string> runId)
{
    m_loader->setRun(std::move(runId));
}

TaskDiffView *TaskChangesView::diffView() const
{
    return m_diffArea ? m_diffArea->findChild<TaskDiffView *>() : nullptr;
}

void TaskChangesView::render()
{
    const ChangesContent content = changesContent(m_loader->result(), m_loader->error());
    const QString notice = content.notice ? content.notice->title + content.notice->message : QString();
    if (int(content.kind) != m_shownKind || notice != m_shownNotice) {
        m_shownKind = int(content.kind);
        m_shownNotice = notice;
        buildSkeleton();
    }
    if (content.kind == ChangesContent::Kind::loading || content.kind == ChangesContent::Kind::notice)
        return;
    renderSummary();
    if (content.kind == ChangesContent::Kind::files) {
        m_files->setFiles(m_loader->result()->files);
        m_list->setFixedHeight(fileListHeight(m_loader->result()->files.size()));
        const auto &selected = m_loader->selected();
        const int row = selected ? m_files->rowOf(*selected) : -1;
        if (row != (m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1))
            m_list->setCurrentIndex(row < 0 ? QModelIndex() : m_files->index(row));
        renderDiff();
    }
}

void TaskChangesView::buildSkeleton()
{
    delete m_body;
    m_count = m_since = m_unlisted = nullptr;
    m_refresh = nullptr;
    m_list = nullptr;
    m_files = nullptr;
    m_diffArea = nullptr;
    m_diffSlot = nullptr;
    m_shownDiff.reset();
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_column->addWidget(m_body);
    const ChangesContent content = changesContent(m_loader->result(), m_loader->error());
    using Kind = ChangesContent::Kind;
    if (content.kind == Kind::loading) {
        column->addWidget(paneProgress(m_body));
        return;
    }
    if (content.kind == Kind::notice) {
        column->addWidget(new TaskPaneEmptyState(*content.notice, m_body));
        return;
    }
    auto *summary = new QWidget(m_body);
    auto *row = new QHBoxLayout(summary);
    row->setContentsMargins(14, 9, 14, 9);
    auto *stack = new QVBoxLayout;
    stack->setSpacing(2);
    m_count = new ChangeCountLabel(summary);
    stack->addWidget(m_count);
    auto *since = new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, summary);
    since->setObjectName(QStringLiteral("taskChangesSince"));
    // One line: "Since 4b839e4 · read-only" is short, and a wrapped label
    // in this row would be laid out at its narrow size hint.
    since->setWordWrap(false);
    stack->addWidget(since);
    m_since = since;
    auto *unlisted = new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, summary);
    unlisted->setObjectName(QStringLiteral("taskChangesUnlisted"));
    unlisted->setWordWrap(false);
    unlisted->hide();
    stack->addWidget(unlisted);
    m_unlisted = unlisted;
    row->addLayout(stack);
    row->addStretch(1);
    m_refresh = new IconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh changes"), summary);
    m_refresh->setObjectName(QStringLiteral("refreshTaskChanges"));
    connect(m_refresh, &QAbstractButton::clicked, m_loader, &TaskChangesLoader::refresh);
    row->addWidget(m_refresh);
    column->addWidget(summary);
    column->addWidget(new Divider(Qt::Horizontal, m_body));
    if (content.kind == Kind::summaryWithNotice) {
        column->addWidget(new TaskPaneEmptyState(*content.notice, m_body), 1);
        return;
    }
    m_list = new FileList(m_body);
    m_list->setObjectName(QStringLiteral("taskChangedFiles"));
    m_list->setAccessibleName(QStringLiteral("Changed files"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_files = new FileListModel(m_list);
    m_list->setModel(m_files);
    m_list->setItemDelegate(new FileRowDelegate(*m_files, m_list));
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &index) {
        // The name's own bytes, as the service named it: what shows has its
        // controls made visible or left out, and bytes that are no UTF-8 read
        // as U+FFFD, so two names could show alike.
        if (index.isValid() && std::size_t(index.row()) < m_files->files().size())
            m_loader->select(m_files->files()[std::size_t(index.row())].key());
    });
    column->addWidget(m_list);
    column->addWidget(new Divider(Qt::Horizontal, m_body));
    m_diffArea = new QWidget(m_body);
    m_diffArea->setObjectName(QStringLiteral("taskDiffArea"));
    m_diffSlot = new QVBoxLayout(m_diffArea);
    m_diffSlot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_diffArea, 1);
}

void TaskChangesView::renderSummary()
{
    const TaskChangesResult &result = *m_loader->result();
    static_cast<ChangeCountLabel *>(m_count)->setCount(TaskChangeCount::of(
        pairwell::TaskChangesSummary{.files = fileCount(result), .added = result.added, .deleted = result.deleted}));
    static_cast<RoleLabel *>(m_since)->setText(sinceText(result.base));
    const std::optional<QString> unlisted = unlistedText(result);
    static_cast<RoleLabel *>(m_unlisted)->setText(unlisted.value_or(QString()));
    m_unlisted->setVisible(unlisted.has_value());
    m_refresh->setEnabled(!m_loader->loading());
}

void TaskChangesView::renderDiff()
{
    const DiffArea area = task::diffArea(*m_loader->result(), m_loader->patches(), m_loader->selected());
    std::pair<QString, std::string> shown{QString::number(int(area.kind))
                                              + (area.notice ? area.notice->title + area.notice->message : QString()),
                                          area.patch ? *area.patch : std::string()};
    if (m_shownDiff == shown)
        return;
    m_shownDiff = shown;
    while (QLayoutItem *item = m_diffSlot->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    switch (area.kind) {
    case DiffArea::Kind::nothing:
        break;
    case DiffArea::Kind::notice:
        m_diffSlot->addWidget(new TaskPaneEmptyState(*area.notice, m_diffArea));
        break;
    case DiffArea::Kind::patch:
        m_diffSlot->addWidget(new TaskDiffView(*area.patch, m_diffArea));
        break;
    }
}

} // namespace quillmere::task

#include "moc_TaskChangesView.cpp"
