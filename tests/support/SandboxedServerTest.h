// A test whose process runs, for the whole test, inside a fresh local-server sandbox: its own home,
// run folder, ports and the stand-in llama-server. The sandbox's variables are set before any member
// of a derived fixture is made, so no thread of theirs reads the environment while it changes.
#pragma once

#include "tests/support/LocalServerSandbox.h"

#include <gtest/gtest.h>

namespace norvale::testing {

class SandboxedServerTest : public ::testing::Test {
protected:
    SandboxedServerTest() { sandbox.applyToThisProcess(); }

    LocalServerSandbox sandbox;
};

} // namespace norvale::testing
