#include "pairwell/json/Json.h"

#include "pairwell/json/Base64.h"
#include "pairwell/json/Dates.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Utf8.h"
#include "pairwell/json/Uuid.h"
#include "pairwell/json/Write.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace pairwell;
using namespace pairwell::json;

namespace {

enum class Shade { light, dark };

constexpr EnumTable<Shade, 2> enumTexts(Tag<Shade>)
{
    return {{{Shade::light, "Light"}, {Shade::dark, "Dark"}}};
}

struct Sample
{
    std::string name;
    std::int64_t count = 0;
    std::optional<std::string> note;
    std::vector<double> weights;
    std::optional<Shade> shade;
};

Sample decode(const Value &v, const Path &p, Tag<Sample>)
{
    const Object o(v, p);
    return Sample{.name = o.required<std::string>("name"),
                  .count = o.required<std::int64_t>("count"),
                  .note = o.optional<std::string>("note"),
                  .weights = o.required<std::vector<double>>("weights"),
                  .shade = o.optional<Shade>("shade")};
}

// A record whose fields take the forms other than their types' own.
struct Forms
{
    Bytes key;
    double cost = 0;
    std::optional<Shade> shade;
    std::map<std::string, std::vector<std::string>> tags;
    std::optional<Bytes> spare;
    std::optional<std::string> note;
    friend bool operator==(const Forms &, const Forms &) = default;
};

constexpr auto fieldsOf(Tag<Forms>)
{
    return std::tuple{field("key", &Forms::key, base64),      field("cost", &Forms::cost, pairwell::json::finite),
                      field("shade", &Forms::shade, lenient), field("tags", &Forms::tags, orEmpty),
                      field("spare", &Forms::spare, base64),  field("note", &Forms::note, orNull)};
}

// A required case that reads any other text as its fallback, and bytes held
// as a string.
struct Toned
{
    Shade tone = Shade::light;
    std::optional<std::string> raw;
    friend bool operator==(const Toned &, const Toned &) = default;
};

constexpr auto fieldsOf(Tag<Toned>)
{
    return std::tuple{field("tone", &Toned::tone, orElse<Shade::light>), field("raw", &Toned::raw, base64)};
}

Forms forms(Bytes key, double cost, std::optional<Shade> shade = std::nullopt,
            std::map<std::string, std::vector<std::string>> tags = {}, std::optional<Bytes> spare = std::nullopt,
            std::optional<std::string> note = std::nullopt)
{
    return {.key = std::move(key),
            .cost = cost,
            .shade = shade,
            .tags = std::move(tags),
            .spare = std::move(spare),
            .note = std::move(note)};
}

} // namespace

TEST(JsonDecode, ReadsRecordsStrictly)
{
    const Sample ok = decodeAs<Sample>(parse(R"({"name":"a","count":3,"weights":[1,2.5],"extra":true})"));
    EXPECT_EQ(ok.name, "a");
    EXPECT_EQ(ok.count, 3);
    EXPECT_FALSE(ok.note.has_value());
    EXPECT_EQ(ok.weights, (std::vector<double>{1, 2.5}));

    const struct
    {
        const char *json;
        DecodeError::Kind kind;
        const char *path;
    } cases[] = {
        {R"({"count":3,"weights":[]})", DecodeError::Kind::Missing, "name"},
        {R"({"name":null,"count":3,"weights":[]})", DecodeError::Kind::Missing, "name"},
        {R"({"name":7,"count":3,"weights":[]})", DecodeError::Kind::WrongType, "name"},
        {R"({"name":"a","count":3.5,"weights":[]})", DecodeError::Kind::WrongType, "count"},
        {R"({"name":"a","count":"3","weights":[]})", DecodeError::Kind::WrongType, "count"},
        {R"({"name":"a","count":18446744073709551615,"weights":[]})", DecodeError::Kind::WrongType, "count"},
        {R"({"name":"a","count":1,"note":5,"weights":[]})", DecodeError::Kind::WrongType, "note"},
        {R"({"name":"a","count":1,"weights":[1,"x"]})", DecodeError::Kind::WrongType, "weights[1]"},
        {R"({"name":"a","count":1,"weights":[],"shade":"light"})", DecodeError::Kind::WrongType, "shade"},
        {R"({"name":"a","count":1,"weights":[],"shade":0})", DecodeError::Kind::WrongType, "shade"},
        {R"([])", DecodeError::Kind::WrongType, "(root)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        try {
            decodeAs<Sample>(parse(c.json));
            ADD_FAILURE() << "decoded";
        } catch (const DecodeError &e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(e.path(), c.path);
        }
    }
    EXPECT_THROW(parse("{\"name\":"), DecodeError);
}

TEST(JsonEnumTexts, OneTableServesBothWays)
{
    EXPECT_EQ(allValues<Shade>(), (std::array{Shade::light, Shade::dark}));
    for (const Shade shade : allValues<Shade>()) {
        EXPECT_EQ(valueOf<Shade>(textOf(shade)), shade);
        EXPECT_EQ(decodeAs<Shade>(encode(shade)), shade);
    }
    EXPECT_EQ(write(encode(Shade::dark)), R"("Dark")");
    EXPECT_EQ(decodeAs<Sample>(parse(R"({"name":"a","count":1,"weights":[],"shade":"Dark"})")).shade, Shade::dark);
    for (const char *text : {"dark", "Dark ", ""})
        EXPECT_EQ(valueOf<Shade>(text), std::nullopt) << text;
}

TEST(JsonDecode, WholeFloatsCountAsIntegersAndNullableKeepsThreeStates)
{
    EXPECT_EQ(decodeAs<std::int64_t>(parse("3.0")), 3);
    EXPECT_EQ(decodeAs<std::int64_t>(parse("-9223372036854775808")), INT64_MIN);
    const Value v = parse(R"({"a":null,"b":"x"})");
    const Object o(v, Path());
    EXPECT_FALSE(o.nullable<std::string>("missing").has_value());
    ASSERT_TRUE(o.nullable<std::string>("a").has_value());
    EXPECT_FALSE(o.nullable<std::string>("a")->has_value());
    EXPECT_EQ(o.nullable<std::string>("b"), std::optional<std::optional<std::string>>(std::string("x")));
}

// Only texts that name a whole number within the 64-bit range read as one;
// unsigned values above INT64_MAX once wrapped to negatives.
TEST(JsonDecode, IntegersOutsideTheSignedRangeAreRefused)
{
    const struct
    {
        const char *json;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"-9223372036854775809", std::nullopt}, // read as the double -2^63
        {"1e2", 100},
        {"-9007199254740991.0", -9007199254740991},
        {"9007199254740993.0", std::nullopt}, // rounded to 2^53 on the way in
        {"3.5", std::nullopt},
        {"true", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const Value v = parse(c.json);
        EXPECT_EQ(wholeNumber(v), c.value);
        if (c.value)
            EXPECT_EQ(decodeAs<std::int64_t>(v), *c.value);
        else
            EXPECT_THROW(decodeAs<std::int64_t>(v), DecodeError);
    }
}

// Copying, writing and destroying a value recurse once per level: a deep
// document must be refused before a value is built.
TEST(JsonParse, RefusesNestingBeyondTheLimitBeforeBuildingValues)
{
    const auto nested = [](std::size_t depth, std::string_view inner = "") {
        return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
    };
    EXPECT_EQ(parse(nested(kMaxNestingDepth)).dump().size(), 2 * kMaxNestingDepth);
    const struct
    {
        std::string text;
        bool refused;
    } cases[] = {
        {nested(kMaxNestingDepth + 1), true},
        {nested(200'000), true},
        {std::string(200'000, '{'), true},                            // malformed as well, still refused by depth
        {nested(kMaxNestingDepth - 1, R"({"a":"[[[[\"{{"})"), false}, // brackets in strings do not count
        {nested(kMaxNestingDepth, R"("\\")"), false},
        {nested(kMaxNestingDepth, R"("\\",[])"), true}, // an escaped backslash does not hide the quote after it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(tryParse(c.text).has_value(), !c.refused);
        if (!c.refused)
            continue;
        try {
            parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const DecodeError &e) {
            EXPECT_EQ(e.kind(), DecodeError::Kind::TooDeep);
        }
    }
    EXPECT_TRUE(tryParse(nested(3), {.maxDepth = 3}).has_value());
    EXPECT_FALSE(tryParse(nested(4), {.maxDepth = 3}).has_value());
    EXPECT_FALSE(tryParse("{\"a\":").has_value());
}

TEST(JsonDecode, ObjectKeepsATemporaryPathForItsErrors)
{
    const Value v = parse(R"({"inner":{}})");
    // The root path is a temporary that ends with this statement.
    const Object o(v, Path());
    try {
        Object(o.value().at("inner"), Path(o.path(), "inner")).required<std::string>("title");
        ADD_FAILURE() << "decoded";
    } catch (const DecodeError &e) {
        EXPECT_EQ(e.path(), "inner.title");
    }
    try {
        o.required<std::string>("title");
        ADD_FAILURE() << "decoded";
    } catch (const DecodeError &e) {
        EXPECT_EQ(e.path(), "title");
    }
}

TEST(JsonWrite, RefusesWhatWouldNotReadBack)
{
    const struct
    {
        std::string text;
        const char *why;
    } invalid[] = {
        {"a\xED\xA0\x80", "a lone surrogate encoded in UTF-8"},
        {"\xC0\xAF", "an overlong '/'"},
        {"\xE0\x80\xAF", "an overlong three-byte form"},
        {"\xE2\x82", "a truncated sequence"},
        {"\xF4\x90\x80\x80", "past U+10FFFF"},
        {"\xF5\x80\x80\x80", "a byte above F4"},
        {"\x80", "a stray continuation byte"},
    };
    for (const auto &c : invalid) {
        SCOPED_TRACE(c.why);
        for (const Value &v : {Value(c.text), Value{{c.text, 1}}, Value{{"k", {1, c.text}}}}) {
            try {
                write(v);
                ADD_FAILURE() << "written";
            } catch (const EncodeError &e) {
                EXPECT_EQ(e.kind(), EncodeError::Kind::InvalidText);
                EXPECT_NE(e.description().find("UTF-8"), std::string::npos);
            }
        }
    }
    for (const double d : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        try {
            write(Value{{"n", d}});
            ADD_FAILURE() << d << " written";
        } catch (const EncodeError &e) {
            EXPECT_EQ(e.kind(), EncodeError::Kind::NonFiniteNumber);
        }
    }
    // The edges of what is valid, and a NUL, which travels escaped.
    const std::string valid = std::string("\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\xF0\x9D\x84\x9E") + '\0' + "z";
    const std::string text = write(Value(valid));
    EXPECT_EQ(text.substr(text.size() - 8), R"(\u0000z")");
    EXPECT_EQ(parse(text).get<std::string>(), valid);
}

TEST(JsonWrite, SortsKeysEscapesAndWritesShortestNumbers)
{
    const Value v = parse(R"({"b":[1,0.1,1e21,-0.5,2.0],"a":"x/y\"\n\u0001é","A":true,"ab":null})");
    EXPECT_EQ(write(v), R"({"A":true,"a":"x\/y\"\n\u0001é","ab":null,"b":[1,0.1,1e+21,-0.5,2]})");
    EXPECT_EQ(write(v, {.escapeSlashes = false}),
              R"({"A":true,"a":"x/y\"\n\u0001é","ab":null,"b":[1,0.1,1e+21,-0.5,2]})");
    // Byte order, not locale order: "Z" (0x5A) before "a" and "é" (0xC3…) last.
    EXPECT_EQ(write(parse(R"({"é":1,"a":2,"Z":3})")), R"({"Z":3,"a":2,"é":1})");
    // Every double reads back to the same bits.
    for (const double d : {0.1 + 0.2, 1.0 / 3.0, 123456789.123456789, 5e-324, 1.7976931348623157e308}) {
        EXPECT_EQ(parse(write(Value(d))).get<double>(), d);
    }
}

// Both writers give the text, and the text reads back to the record;
// what does not read fails with its kind and path.
TEST(JsonFields, FormsReadAndWriteTheirWireForm)
{
    const struct
    {
        const char *text;
        std::optional<Forms> read; // none: fails
        const char *written;       // what the record read writes
    } cases[] = {
        {R"({"key":"AQI=","cost":-0.0,"shade":"Dark","tags":{"a":["b"]},"spare":"","note":"n"})",
         forms({1, 2}, 0, Shade::dark, {{"a", {"b"}}}, Bytes{}, "n"),
         R"({"cost":0,"key":"AQI=","note":"n","shade":"Dark","spare":"","tags":{"a":["b"]}})"},
        // An unknown or mistyped value of a lenient field is none; a map
        // absent or null is empty, and written empty; a note of none is
        // written null.
        {R"({"key":"","cost":2.5,"shade":"dark"})", forms({}, 2.5), R"({"cost":2.5,"key":"","note":null,"tags":{}})"},
        {R"({"key":"","cost":1,"shade":3,"tags":null,"spare":null,"note":null})", forms({}, 1),
         R"({"cost":1,"key":"","note":null,"tags":{}})"},
        {R"({"key":"AQI","cost":1})", std::nullopt, nullptr},
        {R"({"key":[1,2],"cost":1})", std::nullopt, nullptr},
        {R"({"cost":1})", std::nullopt, nullptr},
        {R"({"key":"","cost":null})", std::nullopt, nullptr},
        {R"({"key":"","cost":"1"})", std::nullopt, nullptr},
        {R"({"key":"","cost":1,"tags":{"a":[3]}})", std::nullopt, nullptr},
        {R"({"key":"","cost":1,"spare":"A"})", std::nullopt, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.read) {
            EXPECT_THROW(decodeFields<Forms>(parse(c.text), Path()), DecodeError);
            continue;
        }
        const Forms read = decodeFields<Forms>(parse(c.text), Path());
        EXPECT_EQ(read, *c.read);
        EXPECT_EQ(write(encodeFields(read)), c.written);
        std::string direct;
        writeRecord(direct, read);
        EXPECT_EQ(direct, c.written);
        EXPECT_EQ(decodeFields<Forms>(parse(c.written), Path()), read);
    }

    // What each failure says: the kind and the key.
    const auto failure = [](const Value &v) -> std::pair<DecodeError::Kind, std::string> {
        try {
            decodeFields<Forms>(v, Path());
        } catch (const DecodeError &e) {
            return {e.kind(), e.path()};
        }
        return {};
    };
    EXPECT_EQ(failure(parse(R"({"key":"AQI","cost":1})")), std::pair(DecodeError::Kind::Corrupt, std::string("key")));
    EXPECT_EQ(failure(parse(R"({"key":"","cost":null})")), std::pair(DecodeError::Kind::Missing, std::string("cost")));
    Value infinite = parse(R"({"key":""})");
    infinite["cost"] = INFINITY;
    EXPECT_EQ(failure(infinite), std::pair(DecodeError::Kind::WrongType, std::string("cost")));

    // A case this reader does not know is the fallback; a value that is no
    // text, or none, fails.
    const std::pair<const char *, std::optional<Toned>> toned[] = {
        {R"({"tone":"Dark","raw":"/w=="})", Toned{.tone = Shade::dark, .raw = std::string("\xFF")}},
        {R"({"tone":"Dusk"})", Toned{.tone = Shade::light, .raw = std::nullopt}},
        {R"({"tone":2})", std::nullopt},
        {R"({"tone":null})", std::nullopt},
        {R"({"tone":"Dark","raw":"/w="})", std::nullopt},
    };
    for (const auto &[text, expected] : toned) {
        SCOPED_TRACE(text);
        if (!expected) {
            EXPECT_THROW(decodeFields<Toned>(parse(text), Path()), DecodeError);
            continue;
        }
        EXPECT_EQ(decodeFields<Toned>(parse(text), Path()), *expected);
    }
    EXPECT_EQ(write(encodeFields(Toned{.tone = Shade::dark, .raw = std::string("\xFF")})),
              R"({"raw":"\/w==","tone":"Dark"})");

    // A negative zero set in code is written as zero by both writers.
    const Forms negative = forms({}, -0.0);
    EXPECT_EQ(write(encodeFields(negative)), R"({"cost":0,"key":"","note":null,"tags":{}})");
    std::string direct;
    writeRecord(direct, negative);
    EXPECT_EQ(direct, R"({"cost":0,"key":"","note":null,"tags":{}})");
}

TEST(JsonBase64, RoundTripsAndRejectsMalformedText)
{
    const struct
    {
        const char *plain;
        const char *encoded;
    } vectors[] = {{"", ""},
                   {"f", "Zg=="},
                   {"fo", "Zm8="},
                   {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="},
                   {"fooba", "Zm9vYmE="},
                   {"foobar", "Zm9vYmFy"}};
    for (const auto &v : vectors) {
        EXPECT_EQ(base64Encode(std::string_view(v.plain)), v.encoded);
        const auto decoded = base64Decode(v.encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), v.plain);
    }
    // "Zh==" and "Zm9=" carry bits the padding should have zeroed: not the
    // encoding of any bytes.
    for (const char *bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v", "=Zm9", "Zh==", "Zm9="})
        EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
}

TEST(JsonUuid, ParsesEitherCaseAndWritesUpperCase)
{
    const auto uuid = Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    ASSERT_TRUE(uuid.has_value());
    EXPECT_EQ(uuid->text(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    for (const char *bad : {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b810x9dad-11d1-80b4-00c04fd430c8",
                            "6ba7b810-9dad-11d1-80b4-00c04fd430cg"})
        EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad;
    const Uuid a = Uuid::generate(), b = Uuid::generate();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.text()[14], '4');
    EXPECT_EQ(Uuid::parse(a.text()), a);
}

TEST(JsonDates, ConvertsBetweenTheThreeForms)
{
    const SystemTime t = fromMillisecondsSince1970(1'700'000'000'123.0);
    EXPECT_EQ(formatIso8601(t), "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(parseIso8601("2023-11-14T22:13:20.123Z"), t);
    EXPECT_EQ(parseIso8601("2023-11-15T00:13:20.123+02:00"), t);
    EXPECT_DOUBLE_EQ(secondsSince2001(t), 1'700'000'000.123 - kSecondsFrom1970To2001);
    EXPECT_EQ(fromSecondsSince2001(0.0), fromMillisecondsSince1970(978307200000.0));
    // Numbers a peer may send that the clock cannot count stop at its ends.
    EXPECT_EQ(fromSecondsSince2001(1e300), SystemTime::max());
    EXPECT_EQ(fromSecondsSince2001(-1e300), SystemTime::min());
    EXPECT_EQ(fromMillisecondsSince1970(9.3e15), SystemTime::max());
    EXPECT_EQ(fromMillisecondsSince1970(-9.3e15), SystemTime::min());
    for (const char *bad :
         {"2023-11-14T22:13:20", "2023-11-14", "2023-02-30T00:00:00Z", "2023-11-14T22:13:20.Z",
          "2023-11-14T22:13:20Zjunk", "2023-11-14 22:13:20Z", "0001-01-01T00:00:00Z", "9999-12-31T23:59:59Z",
          "2262-04-12T00:00:00Z", "1677-09-21T00:00:00Z"})
        EXPECT_FALSE(parseIso8601(bad).has_value()) << bad;
    // An instant near the clock's ends writes back as text that reads again,
    // whichever year or offset named it.
    for (const char *edge : {"2261-12-31T23:59:60Z", "2261-12-31T23:00:00-05:00", "1678-01-01T00:00:00+05:00",
                             "1969-12-31T23:59:59.9995Z"}) {
        const auto read = parseIso8601(edge);
        ASSERT_TRUE(read.has_value()) << edge;
        EXPECT_EQ(parseIso8601(formatIso8601(*read)), std::chrono::floor<std::chrono::milliseconds>(*read)) << edge;
    }
}

TEST(JsonText, OneLineIsWellFormedSpacedAndCutOnACharacter)
{
    const struct
    {
        std::string in;
        std::size_t limit;
        std::string out;
    } cases[] = {
        {"plain", 10, "plain"},
        {"two\nlines\r\tand\x1b[31m", 40, "two lines  and [31m"},
        {"bad \xff byte", 40, "bad \xEF\xBF\xBD byte"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9…"},
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abcdef…"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pairwell::json::oneLine(c.in, c.limit), c.out) << c.in;
}
