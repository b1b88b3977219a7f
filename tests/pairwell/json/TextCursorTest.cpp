// The forward reader of long replies: what it reads must be read exactly as
// parse() reads it, and what it refuses is left to parse(). A reader that
// refused everything would still decode correctly through the codec, only
// slowly, so these cases check that ordinary text is read here.
#include "pairwell/json/TextCursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using pairwell::json::TextCursor;
using pairwell::json::TextRefused;
using pairwell::json::Value;

template <class Read> auto readWhole(const std::string &text, Read read) -> std::optional<decltype(read(std::declval<TextCursor &>()))>
{
    try {
        TextCursor c(text);
        auto value = read(c);
        if (!c.atEnd())
            return std::nullopt;
        return value;
    } catch (const TextRefused &) {
        return std::nullopt;
    }
}

TEST(TextCursor, ReadsStringsAsTheCodecDoes)
{
    const auto string = [](TextCursor &c) {
        std::string out;
        c.stringInto(out);
        return out;
    };
    for (const std::string &text : std::vector<std::string>{R"("plain")", R"("")", R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u00e9\u20ac\ud83d\ude00")", R"("\u0000 x")",
          "\"“quoted” — and a long run of plain text to pass the sixteen-byte scan\"", " \t\r\n\"spaced\" ",
          // Escapes first, last, next to each other, and past long plain runs:
          // the unescaped text is sized from the escaped one.
          R"("\n")", R"("\\")", R"("\"\"")", R"("a long run of plain text before the escape\nand a long run of plain text after it")",
          R"("ends with an escaped quote\"")", R"("\ud83d\ude00\u00e9x")",
          // More escapes than the reader keeps track of on its way to the
          // end, surrogate pairs among them and across that count.
          [] {
              std::string many = "\"";
              for (int i = 0; i < 45; ++i)
                  many += i % 3 == 0 ? R"(\ud83d\ude00)" : i % 3 == 1 ? R"(a\n)" : R"(\\\"b)";
              return many + "\"";
          }()}) {
        SCOPED_TRACE(text);
        const auto read = readWhole(text, string);
        ASSERT_TRUE(read) << "refused";
        EXPECT_EQ(*read, pairwell::json::parse(text).get<std::string>());
        // The same through the reader that hands back a view (keys, enumeration texts).
        std::string scratch = "left over from an earlier string";
        const auto view = readWhole(text, [&](TextCursor &c) { return std::string(c.string(scratch)); });
        EXPECT_EQ(view, read);
    }
    // Refused here; the codec refuses these too.
    for (const std::string &text : std::vector<std::string>{R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\x")", R"("\u12")",
                                   "\"tab\there\"", R"("open)", R"(plain)",
                                   // Unterminated after an escape, or a raw control byte behind one.
                                   R"("\)", R"("a\")", R"("\u00e")", R"("\n)", "\"\\n\x01\"", "\"\\\x01\"",
                                   // A bad escape or a lone surrogate after many good ones.
                                   [] { std::string s = "\""; for (int i = 0; i < 40; ++i) s += "\\n"; return s + "\\x\""; }(),
                                   [] { std::string s = "\""; for (int i = 0; i < 40; ++i) s += "\\t"; return s + "\\udc00\""; }()}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(readWhole(text, string));
        EXPECT_FALSE(pairwell::json::tryParse(text));
    }
}

TEST(TextCursor, ReadsNumbersAsTheCodecDoes)
{
    const auto number = [](TextCursor &c) { return c.number(); };
    for (const std::string &text : std::vector<std::string>{"0", "-0", "12", "-7", "1.5", "-0.0", "1e3", "2.5E-3", "123456789012345678",
                                   "18446744073709551615", "0.1"}) {
        SCOPED_TRACE(text);
        const auto read = readWhole(text, number);
        ASSERT_TRUE(read) << "refused";
        const double codec = pairwell::json::parse(text).get<double>();
        EXPECT_EQ(*read, codec);
        EXPECT_EQ(std::signbit(*read), std::signbit(codec));
    }
    const auto integer = [](TextCursor &c) { return c.integer(); };
    // Short integers are read in one go, long ones by the general road.
    for (const std::string &text : std::vector<std::string>{"0", "-0", "7", "-12", "1024", "999999999999999999",
                                   "-999999999999999999", "1000000000000000000", "-1000000000000000000", " 42 "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(readWhole(text, integer), pairwell::json::parse(text).get<std::int64_t>());
    }
    EXPECT_EQ(readWhole("-9223372036854775808", integer), INT64_MIN);
    EXPECT_EQ(readWhole("9223372036854775807", integer), INT64_MAX);
    // Left to the codec: out of range, written with a fraction, or not JSON.
    for (const std::string &text : std::vector<std::string>{"9223372036854775808", "1.0", "1e2", "01", "-", "1.", ".5", "+1", "0x10",
                                   "00", "-01", "1E2", "12x", "99999999999999999999"})
        EXPECT_FALSE(readWhole(text, integer)) << text;
    for (const std::string &text : std::vector<std::string>{"1e400", "18446744073709551616", "01", "1.e5", "-x"})
        EXPECT_FALSE(readWhole(text, number)) << text;
}

// Compact text is read without looking for whitespace first; text with
// whitespace must still read the same, and a byte the codec does not take
// as whitespace must not be passed over.
TEST(TextCursor, ReadsWhitespaceOnlyWhereTheCodecDoes)
{
    const auto skip = [](TextCursor &c) { return std::string(c.skipValue()); };
    const auto keyed = [](TextCursor &c) {
        std::string read;
        c.object([&](std::string_view key) {
            read += std::string(key) + "=" + (c.null() ? "null" : pairwell::json::parse(c.skipValue()).dump()) + ";";
        });
        return read;
    };
    const std::string compact = R"({"a":[1,{"b":null}],"c":"x","d":true,"e":null})";
    const std::string spaced = " \t{ \"a\" :\n[ 1 ,\r{\"b\"\t:\tnull } ] , \"c\": \"x\" ,\"d\" :true,\"e\": null\n} \r\n";
    for (const std::string &text : {compact, spaced}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(readWhole(text, skip)) << "refused";
        EXPECT_EQ(readWhole(text, keyed), "a=[1,{\"b\":null}];c=\"x\";d=true;e=null;");
    }
    // Each stray byte where whitespace may stand: before and after a key,
    // around ":" and ",", before a closing bracket and before a null.
    for (const std::string stray : {"\v", "\f", "\x01", "\x7f", "\xC2\xA0"}) {
        for (const std::string &text :
             {stray + compact, R"({)" + stray + R"("a":1})", R"({"a")" + stray + R"(:1})", R"({"a":)" + stray + R"(null})",
              R"({"a":1)" + stray + R"(,"b":2})", R"({"a":1,)" + stray + R"("b":2})", R"([1)" + stray + R"(])", R"({"a":1)" + stray + "}"}) {
            SCOPED_TRACE(text);
            EXPECT_FALSE(readWhole(text, skip));
            EXPECT_FALSE(readWhole(text, keyed));
            EXPECT_FALSE(pairwell::json::tryParse(text));
        }
    }
}

TEST(TextCursor, SkipsAnyValueAndRefusesMalformedOrTooDeepText)
{
    const auto skip = [](TextCursor &c) { return std::string(c.skipValue()); };
    const std::string nested = std::string(64, '[') + std::string(64, ']');
    for (const std::string &text : std::vector<std::string>{R"({"a":[1,{"b":null}],"c":"\u00e9","d":true,"e":false})", "[]", "{}", nested,
                                   "\xEF\xBB\xBF[1]"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(readWhole(text, skip)) << "refused";
        EXPECT_TRUE(pairwell::json::tryParse(text));
    }
    for (const std::string &text : std::vector<std::string>{std::string(65, '[') + std::string(65, ']'), std::string("[1,]"), std::string("{\"a\" 1}"),
                                   std::string("{\"a\":1,}"), std::string("[1 2]"), std::string("tru"), std::string("[1]x"),
                                   std::string(""), std::string("{1:2}")}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(readWhole(text, skip));
    }
}

} // namespace
