#pragma once

// Runs a task on the event loop to its end, for up to two minutes, and gives
// its value or throws its failure: the relay benchmarks' calls, one at a time.

#include "tests/support/Wait.h"

#include <optional>

namespace quillmere::bench {

template <class T> T finish(QCoro::Task<T> task)
{
    std::optional<T> value;
    const auto error = quillmere::test::run(
        [](QCoro::Task<T> task, std::optional<T> &value) -> QCoro::Task<> {
            value = co_await std::move(task);
        }(std::move(task), value),
        120000);
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

inline void finish(QCoro::Task<> task)
{
    const auto error = quillmere::test::run(std::move(task), 120000);
    if (error)
        std::rethrow_exception(error);
}

} // namespace quillmere::bench
