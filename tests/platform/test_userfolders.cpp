/*
 * Checks how UserFolders joins folder paths and picks a base folder from the environment. Trailing
 * slashes are dropped when a name is appended but kept in the base folder itself, so a base can be
 * passed on as it comes. The second test changes HOME for the whole process while it runs, so
 * nothing that reads HOME may run beside it.
 */
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <QtGlobal>

using namespace talvoris::platform;

namespace {

TEST(UserFoldersTest, VendorFolderIsAppendedOnceWithoutDoubleSlashes)
{
    struct Case
    {
        const char *base;
        const char *folder;
    };
    // An empty base gives /Veltrona, the same as the root does, so a caller has to catch an
    // unknown base before joining.
    const Case cases[] = {
        {"/home/op/.config", "/home/op/.config/Veltrona"},
        {"/home/op/.config/", "/home/op/.config/Veltrona"},
        {"/srv/state///", "/srv/state/Veltrona"},
        {"/", "/Veltrona"},
        {"", "/Veltrona"},
        {"/home/op//.config", "/home/op//.config/Veltrona"}, // inner slashes stay
        {"/home/op/Veltrona", "/home/op/Veltrona/Veltrona"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UserFolders::vendorFolderIn(QString::fromUtf8(c.base)),
                  QString::fromUtf8(c.folder))
            << c.base;
    EXPECT_EQ(UserFolders::folderIn("/home/op/.config//", "autostart"),
              QString("/home/op/.config/autostart"));
}

// The base folder from its XDG variable, else from HOME; only absolute paths count.
TEST(UserFoldersTest, BaseFolderComesFromItsVariableOrFromHome)
{
    struct Case
    {
        const char *xdg; // nullptr: unset
        const char *home;
        const char *base; // "" when unknown
    };
    const Case cases[] = {
        {"/srv/config", "/home/op", "/srv/config"},
        {"/srv/config/", "/home/op", "/srv/config/"}, // kept as given
        {"", "/home/op", "/home/op/.config"},
        {nullptr, "/home/op", "/home/op/.config"},
        {"relative/config", "/home/op", "/home/op/.config"},
        {"/srv/config", nullptr, "/srv/config"},
        {nullptr, "relative", ""},
        {"relative", "", ""},
        {nullptr, nullptr, ""},
    };
    const char *variable = "TALVORIS_TEST_CONFIG_HOME";
    const QByteArray savedHome = qgetenv("HOME");
    for (const Case &c : cases) {
        // Unset and empty are different states of a variable, yet both must lead to the HOME
        // fallback.
        c.xdg ? qputenv(variable, c.xdg) : qunsetenv(variable);
        c.home ? qputenv("HOME", c.home) : qunsetenv("HOME");
        EXPECT_EQ(UserFolders::baseFolder(variable, "/.config"), QString::fromUtf8(c.base))
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
    qunsetenv(variable);
    qputenv("HOME", savedHome);
    EXPECT_EQ(UserFolders::noBaseFolderReason("XDG_STATE_HOME"),
              QString("neither XDG_STATE_HOME nor HOME names an absolute folder"));
}

} // namespace
