#pragma once

#include "pairwell/json/Json.h"

#include <string>

namespace pairwell::json {

struct WriteOptions
{
    // "/" is written as "\/" unless a record's form says otherwise.
    bool escapeSlashes = true;
};

// The one encoder: compact, keys in byte order at every level, doubles in
// the shortest text that reads back to the same value. Signed forms are
// rebuilt through this function from decoded values, never copied from
// received text.
std::string write(const Value &value, WriteOptions options = {});
void writeTo(std::string &out, const Value &value, WriteOptions options = {});

// The value's encoded text, through the type's `encode` (found by ADL).
template <class T> std::string encodeToString(const T &record, WriteOptions options = {})
{
    return write(encode(record), options);
}

} // namespace pairwell::json
