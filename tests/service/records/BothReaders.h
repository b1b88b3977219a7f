#pragma once

// How the records' tests read the service's text.

#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"
#include "service/records/FastReply.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace quillmere::test {

// The service's text decodes, writes back byte for byte and reads back equal.
template <class T> void expectGolden(const std::string &golden)
{
    const T value = pairwell::json::decodeAs<T>(pairwell::json::parse(golden));
    EXPECT_EQ(pairwell::json::write(encode(value)), golden);
    EXPECT_EQ(pairwell::json::decodeAs<T>(encode(value)), value);
}

// Decodes through both readers of the snapshot's records: the codec, from
// values, and the fast reader, from the same values written as text. They
// must agree on the record or on the failure (its kind, path and detail);
// the codec's answer is returned or thrown.
template <class T> T decodeBothWays(const pairwell::json::Value &v)
{
    using pairwell::json::DecodeError;
    std::optional<T> codec;
    std::optional<DecodeError> codecError;
    try {
        codec = pairwell::json::decodeAs<T>(v);
    } catch (const DecodeError &e) {
        codecError = e;
    }
    const std::string text = pairwell::json::write(v);
    try {
        const T fast = decodeFast<T>(text);
        if (codecError)
            ADD_FAILURE() << "the fast reader accepted what the codec refused at " << codecError->path() << ": "
                          << codecError->detail();
        else
            EXPECT_TRUE(fast == *codec) << "the readers decoded different records";
    } catch (const DecodeError &e) {
        if (!codecError) {
            ADD_FAILURE() << "the fast reader refused what the codec read, at " << e.path() << ": " << e.detail();
        } else {
            EXPECT_EQ(e.kind(), codecError->kind());
            EXPECT_EQ(e.path(), codecError->path());
            EXPECT_EQ(e.detail(), codecError->detail());
        }
    }
    if (codecError)
        throw *codecError;
    return std::move(*codec);
}

} // namespace quillmere::test
