#pragma once

#include "platform/accessibility/WindowControls.h"

#include <cstdint>
#include <memory>

namespace quillmere::platform {

// One application's tree over libatspi, for the helper process only: every
// call blocks on the accessibility bus for at most the messaging timeout.
class AtspiTree : public AccessibleTree
{
public:
    // Connects to the accessibility bus and sets a 120 ms timeout per call;
    // none when there is no accessibility bus.
    static std::unique_ptr<AtspiTree> connect();
    ~AtspiTree() override;

    // Chooses the application of process `pid`; false when none on the bus
    // has it.
    bool open(std::int64_t pid);

    std::vector<Element> windows(std::size_t limit) override;
    Role role(Element element) override;
    std::optional<QString> title(Element element) override;
    std::optional<QPointF> position(Element element) override;
    std::optional<QSizeF> size(Element element) override;
    std::vector<Element> children(Element element, std::size_t limit) override;

private:
    AtspiTree() = default;
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace quillmere::platform
