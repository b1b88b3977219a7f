#pragma once

// The relay server as the relay tests' environment: started once per test
// program, before its tests, and stopped after them.

#include "tests/support/RelayTestServer.h"

#include <gtest/gtest.h>

namespace quillmere::test {

class PouchServer : public ::testing::Environment, public RelayTestServer
{
public:
    static PouchServer &instance();

    void SetUp() override;
    void TearDown() override { stop(); }
};

} // namespace quillmere::test
