#pragma once

#include "pairwell/json/Json.h"

namespace quillmere {

// Reply of "native_update_work_pending" (the whole reply may be null).
struct UpdateWork
{
    bool pending = false; // work that an update relaunch would interrupt

    friend bool operator==(const UpdateWork &, const UpdateWork &) = default;
};

UpdateWork decode(const pairwell::json::Value &v, const pairwell::json::Path &p, pairwell::json::Tag<UpdateWork>);
pairwell::json::Value encode(const UpdateWork &work);

} // namespace quillmere
