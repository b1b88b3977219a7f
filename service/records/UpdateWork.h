#pragma once

#include "pairwell/json/Fields.h"

namespace quillmere {

// Reply of "native_update_work_pending" (the whole reply may be null).
struct UpdateWork
{
    bool pending = false; // work that an update relaunch would interrupt

    friend bool operator==(const UpdateWork &, const UpdateWork &) = default;
};

constexpr auto fieldsOf(pairwell::json::Tag<UpdateWork>)
{
    using pairwell::json::field;
    using T = UpdateWork;
    return std::tuple{field("pending", &T::pending)};
}
pairwell::json::Value encode(const UpdateWork &work);

} // namespace quillmere
