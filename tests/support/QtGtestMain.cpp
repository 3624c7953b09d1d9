#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

// Every test binary gets a QApplication (widget tests need one) and its own
// empty configuration home, so no test ever touches the user's real settings.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
