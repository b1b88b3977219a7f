#pragma once

#include "service/records/AgentRun.h"
#include "service/records/WorkItem.h"
#include "tests/ui/task/TaskTestSupport.h"

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace detailstest {

inline quillmere::WorkItem sampleTask(std::string id = "t1", std::int64_t revision = 4)
{
    quillmere::WorkItem item;
    item.id = std::move(id);
    item.boardId = "b1";
    item.title = "Write the report";
    item.notes = "Notes";
    item.definitionOfDone = "Sent";
    item.revision = revision;
    return item;
}

// An asynchronous reply the test releases by hand, with a value or an error.
template <class T> class Pending
{
public:
    struct Slot
    {
        std::function<T()> outcome;
        bool settled = false;
        bool consumed = false;
    };

    QCoro::Task<T> wait()
    {
        auto slot = std::make_shared<Slot>();
        m_slots.push_back(slot);
        while (!slot->settled)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        slot->consumed = true;
        co_return slot->outcome();
    }
    std::size_t size() const { return m_slots.size(); }
    void resolve(std::size_t index, std::function<T()> outcome)
    {
        m_slots.at(index)->outcome = std::move(outcome);
        m_slots.at(index)->settled = true;
        const auto slot = m_slots.at(index);
        tasktest::waitUntil([&] { return slot->consumed; });
        tasktest::settle();
    }
    bool settled(std::size_t index) const { return m_slots.at(index)->settled; }
    // Fails every reply still waiting, so no coroutine outlives the test.
    void drain()
    {
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            if (!m_slots[i]->settled)
                resolve(i, []() -> T { throw std::runtime_error("The test ended."); });
    }
    ~Pending() { drain(); }

private:
    std::vector<std::shared_ptr<Slot>> m_slots;
};

} // namespace detailstest
