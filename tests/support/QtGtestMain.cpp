#include <gtest/gtest.h>

#include "platform/ErrorBox.h"

#include <QTemporaryDir>

// Every test binary runs under the program's own application object (widget
// tests need one, and handler errors reach the standard box as in the program) and its own
// empty configuration and state homes, so no test ever touches the user's real
// settings or journal.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toLocal8Bit());
    Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
