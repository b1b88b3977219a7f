#include "pairwell/io/ServiceLineBuffer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using pairwell::ServiceLineBuffer;

TEST(ServiceLineBuffer, GivesTheSameLinesHoweverTheBytesAreCut)
{
    const struct
    {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        std::string left;
    } cases[] = {
        {{"{\"a\":1}\n"}, {"{\"a\":1}"}, ""},
        {{"{\"a\"", ":1}", "\n"}, {"{\"a\":1}"}, ""},
        {{"one\ntwo\nthr", "ee\n"}, {"one", "two", "three"}, ""},
        {{"one\n\n", "\ntwo"}, {"one", "", ""}, "two"},
        {{"\n"}, {""}, ""},
        {{"a\r\n", "b\r", "\n"}, {"a\r", "b\r"}, ""},
        {{"", "no newline yet", ""}, {}, "no newline yet"},
        {{"x", "y", "z", "\nw"}, {"xyz"}, "w"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.chunks));
        ServiceLineBuffer buffer;
        std::vector<std::string> lines;
        for (const auto &chunk : c.chunks) {
            for (auto &line : buffer.append(chunk))
                lines.push_back(std::move(line));
            // Whatever is kept has been searched: the next chunk's search
            // starts after it.
            EXPECT_EQ(buffer.scannedCount(), buffer.buffer().size());
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(buffer.buffer(), c.left);
    }
}

TEST(ServiceLineBuffer, KeepsBytesThatAreNotText)
{
    ServiceLineBuffer buffer;
    const std::string bytes("a\0b\xff\nc", 6);
    const auto lines = buffer.append(bytes);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string("a\0b\xff", 4));
    EXPECT_EQ(buffer.buffer(), "c");
}
