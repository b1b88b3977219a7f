#pragma once

// Records' texts pinned byte for byte: what a record's writer gives is
// exactly the text, and the text reads back as the record. A peer or a
// stored file holds those bytes, and a signature covers them, so a writer
// may not drift by a key, a null or a number's form.

#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"

#include <concepts>
#include <gtest/gtest.h>
#include <string>

namespace quillmere::test {

struct PinnedText
{
    std::string what;
    std::string written;
    std::string text;
    bool readsBack = false;
};

template <class T> PinnedText pinned(std::string what, const T &record, std::string text)
{
    PinnedText out{.what = std::move(what), .written = pairwell::json::write(encode(record)), .text = std::move(text)};
    try {
        const T back = pairwell::json::decodeAs<T>(pairwell::json::parse(out.text));
        // A record without equality reads back when it writes the text again.
        if constexpr (std::equality_comparable<T>)
            out.readsBack = back == record;
        else
            out.readsBack = pairwell::json::write(encode(back)) == out.text;
    } catch (const pairwell::json::DecodeError &e) {
        ADD_FAILURE() << out.what << ": " << e.path() << ": " << e.detail();
    }
    return out;
}

// The record the text reads as, written again: for records whose text is
// shorter to give than the record.
template <class T> PinnedText pinned(std::string what, std::string text)
{
    try {
        const T record = pairwell::json::decodeAs<T>(pairwell::json::parse(text));
        return pinned(std::move(what), record, std::move(text));
    } catch (const pairwell::json::DecodeError &e) {
        ADD_FAILURE() << what << ": " << e.path() << ": " << e.detail();
        return {.what = std::move(what), .written = {}, .text = std::move(text)};
    }
}

template <std::size_t N> void expectPinned(const PinnedText (&cases)[N])
{
    for (const PinnedText &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.written, c.text);
        EXPECT_TRUE(c.readsBack);
    }
}

} // namespace quillmere::test
