#include "platform/UserFolders.h"

#include <gtest/gtest.h>

namespace {

TEST(UserFoldersTest, VendorFolderIsAppendedOnceWithoutDoubleSlashes)
{
    struct Case
    {
        const char *base;
        const char *folder;
    };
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
}

} // namespace
