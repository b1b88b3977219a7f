#include "ui/task/logic/PlanEditorModel.h"

#include "model/PlanRevision.h"
#include "pairwell/markdown/MarkdownPlanFile.h"
#include "pairwell/markdown/MarkdownText.h"
#include "pairwell/markdown/TaskPlan.h"
#include "service/ServiceFailure.h"

#include <QFile>
#include <QPointer>
#include <QSaveFile>

namespace quillmere::task {

namespace TaskPlan = pairwell::TaskPlan;

PlanEditorModel::PlanEditorModel(PlanEditorInputs inputs, SavePlan save, PersistDraft persistDraft,
                                 ondevice::OnDeviceModel &model, std::unique_ptr<DraftTimer> timer, QObject *parent)
    : QObject(parent), m_draft(inputs.draft.value_or(inputs.markdown)), m_candidate(std::move(inputs.proposal)),
      m_original(std::move(inputs.markdown)), m_reference(std::move(inputs.reference)),
      m_context(std::move(inputs.context)), m_save(std::move(save)),
      m_persistDraft(persistDraft ? std::move(persistDraft) : [](std::optional<std::string>) {}), m_model(model),
      m_timer(timer ? std::move(timer) : std::make_unique<QtDraftTimer>())
{
    connect(m_timer.get(), &DraftTimer::timeout, this, &PlanEditorModel::persistNow);
    // The AI controls show the unavailable sentence or the actions.
    m_model.onAvailabilityChanged(this, [this] { emit changed(); });
}

PlanEditorModel::~PlanEditorModel()
{
    leave();
}

std::optional<std::string> PlanEditorModel::unavailableReason() const
{
    return ondevice::unavailableReason(m_model.availability());
}

QString PlanEditorModel::title() const
{
    return QString::fromStdString(TaskPlan::filename(m_reference));
}

QString PlanEditorModel::reviseTitle() const
{
    return m_draft.empty() ? QStringLiteral("Draft plan") : QStringLiteral("Revise plan");
}

void PlanEditorModel::setDraft(std::string draft)
{
    if (draft == m_draft)
        return;
    m_draft = std::move(draft);
    m_timer->start(kPersistDelay);
    emit changed();
}

void PlanEditorModel::setMode(int mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit changed();
}

void PlanEditorModel::setInstruction(std::string instruction)
{
    if (instruction == m_instruction)
        return;
    m_instruction = std::move(instruction);
    emit changed();
}

void PlanEditorModel::persistNow()
{
    m_persistDraft(dirty() ? std::optional<std::string>(m_draft) : std::nullopt);
}

void PlanEditorModel::stopBackgroundWork()
{
    if (m_generation)
        m_generation->cancel();
    m_timer->stop();
}

void PlanEditorModel::close()
{
    stopBackgroundWork();
    m_closedIntentionally = true;
    m_persistDraft(std::nullopt);
    emit dismissRequested();
}

void PlanEditorModel::leave()
{
    if (!m_onScreen)
        return;
    m_onScreen = false;
    stopBackgroundWork();
    if (!m_closedIntentionally)
        persistNow();
}

QCoro::Task<> PlanEditorModel::save()
{
    if (!canSave())
        co_return;
    QPointer<PlanEditorModel> self(this);
    m_saving = true;
    emit changed();
    const std::string text = m_draft;
    try {
        TaskPlan::validate(text);
        co_await m_save(text);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_error = describeFailure(error);
        m_saving = false;
        emit changed();
        co_return;
    }
    if (!self)
        co_return;
    m_timer->stop();
    m_closedIntentionally = true;
    m_persistDraft(std::nullopt);
    emit dismissRequested();
    if (!self)
        co_return;
    m_saving = false;
    emit changed();
}

void PlanEditorModel::proofread()
{
    if (canProofread())
        revise(kProofreadInstruction);
}

void PlanEditorModel::reviseOrDraft()
{
    const bool blank = pairwell::mdtext::trimWhitespaceAndNewlines(m_instruction).empty();
    revise(blank ? std::string(kDraftInstruction) : m_instruction);
}

void PlanEditorModel::revise(std::string instruction)
{
    if (generating() || unavailableReason())
        return;
    m_error.reset();
    auto cancellation = std::make_shared<ondevice::Cancellation>();
    m_generation = cancellation;
    emit changed();
    runRevision(m_draft, std::move(instruction), std::move(cancellation));
}

QCoro::Task<> PlanEditorModel::runRevision(std::string snapshot, std::string instruction,
                                           std::shared_ptr<ondevice::Cancellation> cancellation)
{
    QPointer<PlanEditorModel> self(this);
    ondevice::OnDeviceModel &model = m_model;
    const std::string context = m_context;
    std::optional<std::string> revised;
    std::optional<std::string> failure;
    try {
        revised = co_await revisePlan(model, snapshot, std::move(instruction), context, cancellation);
    } catch (const ondevice::CancelledError &) {
    } catch (const std::exception &error) {
        failure = describeFailure(error);
    }
    if (!self)
        co_return;
    if (failure)
        m_error = std::move(failure);
    else if (revised && !cancellation->isCancelled()) {
        if (m_draft != snapshot)
            m_error = kStaleEdit;
        else
            m_candidate = std::move(revised);
    }
    if (m_generation == cancellation)
        m_generation.reset();
    emit changed();
}

void PlanEditorModel::stop()
{
    if (m_generation)
        m_generation->cancel();
}

void PlanEditorModel::applyCandidate()
{
    if (!m_candidate)
        return;
    m_beforeAI = m_draft;
    std::string candidate = std::move(*m_candidate);
    m_candidate.reset();
    setDraft(std::move(candidate));
    emit changed();
}

void PlanEditorModel::discardCandidate()
{
    if (!m_candidate)
        return;
    m_candidate.reset();
    emit changed();
}

void PlanEditorModel::undoAI()
{
    if (!m_beforeAI)
        return;
    std::string before = std::move(*m_beforeAI);
    m_beforeAI.reset();
    m_candidate.reset();
    setDraft(std::move(before));
    emit changed();
}

void PlanEditorModel::importFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        showFailure(file.errorString().toStdString());
        return;
    }
    const QByteArray contents = file.read(static_cast<qint64>(TaskPlan::maximumFileBytes) + 1);
    if (file.error() != QFileDevice::NoError) {
        showFailure(file.errorString().toStdString());
        return;
    }
    try {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t *>(contents.constData()),
                                     static_cast<std::size_t>(contents.size()));
        std::string markdown = pairwell::MarkdownPlanFile::read(bytes).markdown;
        m_candidate.reset();
        setDraft(std::move(markdown));
        emit changed();
    } catch (const pairwell::Error &error) {
        showFailure(error.description());
    }
}

void PlanEditorModel::exportFile(const QString &path)
{
    std::string contents;
    try {
        contents = pairwell::MarkdownPlanFile{m_draft}.contents();
    } catch (const pairwell::Error &error) {
        showFailure(error.description());
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(contents.data(), static_cast<qint64>(contents.size())) != static_cast<qint64>(contents.size())
        || !file.commit())
        showFailure(file.errorString().toStdString());
}

void PlanEditorModel::showFailure(std::string sentence)
{
    m_error = std::move(sentence);
    emit changed();
}

} // namespace quillmere::task

#include "moc_PlanEditorModel.cpp"
