// The per-user folders: each XDG variable, its default, and the values the rules say to ignore.
#include "common/UserFolders.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

namespace fs = std::filesystem;

// Calls three folder functions through a table and checks each with its XDG variable set to
// ignored values, unset, and set to an absolute path. HOME points at a temporary folder
// throughout, so the defaults are known.
TEST(UserFolders, EachFolderHasItsVariableAndDefault) {
    testing::TemporaryDirectory home;
    testing::ScopedEnvironment homeVariable{"HOME", home.path()};
    const fs::path base(home.path());
    struct Case {
        const char* variable;
        fs::path (*folder)();
        fs::path fallback;
    };
    for (const Case& c : {Case{"XDG_DATA_HOME", applicationSupportDirectory, base / ".local/share/Norvale"},
                          Case{"XDG_STATE_HOME", logsDirectory, base / ".local/state/Norvale-dev"},
                          Case{"XDG_CONFIG_HOME", settingsDirectory, base / ".config/Norvale"}}) {
        // Only an absolute path counts: an empty or relative value falls back to the default, and
        // the tilde is not expanded.
        for (const char* ignored : {"", "relative", "./dot", "~/tilde"}) {
            testing::ScopedEnvironment value{c.variable, ignored};
            EXPECT_EQ(c.folder(), c.fallback) << c.variable << "=" << ignored;
        }
        testing::ScopedEnvironment unset{c.variable, std::nullopt};
        EXPECT_EQ(c.folder(), c.fallback) << c.variable << " unset";
        testing::ScopedEnvironment absolute{c.variable, "/srv/user"};
        // The last part of the default is kept under the new base, so XDG_STATE_HOME=/srv/user
        // gives /srv/user/Norvale-dev.
        EXPECT_EQ(c.folder(), fs::path("/srv/user") / c.fallback.filename()) << c.variable;
    }
}

} // namespace
} // namespace norvale
