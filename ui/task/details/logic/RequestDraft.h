#pragma once

#include "service/ops/Operations.h"
#include "service/records/Comments.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::task::details {

// The revision request being written: its text and screenshots, the send in
// flight, and its idempotency key, a bare upper-case UUID renewed on every
// edit, so only an unchanged draft sent again repeats it. Reports to its
// host whether it holds unsaved text.
class RequestDraft
{
public:
    explicit RequestDraft(std::function<void(bool)> reportDirty = {});

    const std::string &text() const { return m_text; }
    const std::vector<DraftImage> &images() const { return m_images; }
    bool posting() const { return m_posting; }
    const std::string &requestKey() const { return m_requestKey; }
    // Any text (one space counts) or any screenshot.
    bool hasDraft() const { return !m_text.empty() || !m_images.empty(); }
    // Something worth sending: text besides white space, or a screenshot.
    bool canSend() const;

    void setText(std::string text);
    void addImages(std::vector<DraftImage> images);
    void removeImage(const pairwell::Uuid &id);
    // The "add_user_comment" of this draft as it is now; none while a send is
    // out (a second press sends nothing).
    std::optional<ops::Mutate> beginPost(const std::string &taskId, bool notifyAgent);
    void postSucceeded();
    void postFailed();
    // "Cancel", "Discard", and a send that succeeded: the draft is emptied.
    void close();

private:
    void changed();
    void report(bool dirty);

    std::function<void(bool)> m_reportDirty;
    std::string m_text;
    std::vector<DraftImage> m_images;
    bool m_posting = false;
    std::string m_requestKey;
};

} // namespace quillmere::task::details
