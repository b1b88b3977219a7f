#include "ui/task/details/logic/RequestDraft.h"

#include "pairwell/json/Uuid.h"

#include <QString>

namespace quillmere::task::details {

RequestDraft::RequestDraft(std::function<void(bool)> reportDirty)
    : m_reportDirty(std::move(reportDirty)), m_requestKey(pairwell::newUuidText())
{
}

bool RequestDraft::canSend() const
{
    return !QString::fromStdString(m_text).trimmed().isEmpty() || !m_images.empty();
}

void RequestDraft::setText(std::string text)
{
    if (text == m_text)
        return;
    m_text = std::move(text);
    changed();
}

void RequestDraft::addImages(std::vector<DraftImage> images)
{
    if (images.empty())
        return;
    for (DraftImage &image : images)
        m_images.push_back(std::move(image));
    changed();
}

void RequestDraft::removeImage(const pairwell::Uuid &id)
{
    const auto before = m_images.size();
    std::erase_if(m_images, [&](const DraftImage &image) { return image.id == id; });
    if (m_images.size() != before)
        changed();
}

std::optional<ops::Mutate> RequestDraft::beginPost(const std::string &taskId, bool notifyAgent)
{
    if (m_posting)
        return std::nullopt;
    m_posting = true;
    report(true);
    return ops::addUserComment(taskId, m_text, m_images, notifyAgent, m_requestKey);
}

void RequestDraft::postSucceeded()
{
    close();
    m_posting = false;
    report(hasDraft());
}

void RequestDraft::postFailed()
{
    m_posting = false;
    report(hasDraft());
}

void RequestDraft::close()
{
    const bool had = hasDraft();
    m_text.clear();
    m_images.clear();
    report(false);
    m_requestKey = pairwell::newUuidText();
    if (had)
        changed();
}

void RequestDraft::changed()
{
    report(hasDraft() || m_posting);
    m_requestKey = pairwell::newUuidText();
}

void RequestDraft::report(bool dirty)
{
    if (m_reportDirty)
        m_reportDirty(dirty);
}

} // namespace quillmere::task::details
