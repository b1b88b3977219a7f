#pragma once

// The phone host's two ways of waiting on work that may fail: one where a
// service failure the phone's tables list becomes the answer, one where the
// caller decides after the failure what becomes of the round.

#include "service/ServiceFailure.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace quillmere::companion {

// Awaits `work`. A ServiceFailure that `answer` has an answer for ends with
// it; `answer` returns none for one that is thrown on, as is every other
// failure. `answer` is the caller's named function object: it outlives the
// await (g++ 12 destroys one made inside a co_await twice).
template <class T, class Answer> QCoro::Task<T> answering(QCoro::Task<T> work, const Answer &answer)
{
    std::exception_ptr failure;
    try {
        co_return co_await std::move(work);
    } catch (const ServiceFailure &f) {
        if (std::optional<T> answered = answer(f))
            co_return std::move(*answered);
        failure = std::current_exception();
    }
    std::rethrow_exception(failure);
}

// How a step ended: with its failure, or none. (A task's value cannot be an
// exception_ptr itself: the task keeps its own beside the value.)
class StepEnd
{
public:
    explicit StepEnd(std::exception_ptr failure = nullptr) : m_failure(std::move(failure)) {}
    operator std::exception_ptr() const { return m_failure; }

private:
    std::exception_ptr m_failure;
};

// Awaits `step`; the failure it ended with, or none.
inline QCoro::Task<StepEnd> failureOf(QCoro::Task<> step)
{
    std::exception_ptr failure;
    try {
        co_await std::move(step);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return StepEnd(failure);
}

} // namespace quillmere::companion
