#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

// Every test binary runs under an application object as the program's (widget
// tests need one, and handler errors reach the standard box as in the program) and its own
// empty configuration and state homes, so no test ever touches the user's real
// settings or journal. Its own runtime directory too: the program's lock file
// lives there, and test binaries running side by side must not meet in it.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toLocal8Bit());
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
