#pragma once

#include "pairwell/json/Json.h"

#include <string>

namespace pairwell::json {

// What the encoder refuses: the text would not be JSON, or would not read
// back as the same value.
class EncodeError : public Error
{
public:
    enum class Kind { InvalidText, NonFiniteNumber, RawBytes };

    explicit EncodeError(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    std::string description() const override;

private:
    Kind m_kind;
};

struct WriteOptions
{
    // "/" is written as "\/" unless a record's form says otherwise.
    bool escapeSlashes = true;
};

// The one encoder: compact, keys in byte order at every level, doubles in
// the shortest text that reads back to the same value, control characters
// (NUL among them) as \u escapes. Signed forms are rebuilt through this
// function from decoded values, never copied from received text. Throws
// EncodeError for a string or key that is not well-formed UTF-8, a NaN or
// infinite double, and raw bytes.
std::string write(const Value &value, WriteOptions options = {});
void writeTo(std::string &out, const Value &value, WriteOptions options = {});

// The value's encoded text, through the type's `encode` (found by ADL).
template <class T> std::string encodeToString(const T &record, WriteOptions options = {})
{
    return write(encode(record), options);
}

} // namespace pairwell::json
