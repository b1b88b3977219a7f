#pragma once

// Runs a task on the event loop to its end, for up to two minutes, and gives
// its value or throws its failure: the relay benchmarks' calls, one at a time.

#include "tests/support/Wait.h"

namespace quillmere::bench {

template <class T> T finish(QCoro::Task<T> task)
{
    return quillmere::test::await(std::move(task), 120000);
}

inline void finish(QCoro::Task<> task)
{
    quillmere::test::await(std::move(task), 120000);
}

} // namespace quillmere::bench
