#pragma once

#include "support/FakeStation.h"
#include "support/MainWindowControls.h"
#include "support/TestSupport.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// A window showing a FakeStation, on the offscreen platform, with a settings
// folder of its own and the error boxes caught: for what the window shows of
// a state and what it hands the station. The station is the test's to set
// (before the window is built, or with show() after) and to read back.
class MainWindowFixture : public ::testing::Test
{
protected:
    QTemporaryDir config;
    FakeStation station;
    std::unique_ptr<talvoris::ui::MainWindow> window;
    std::optional<MainWindowControls> controls;
    QStringList errorBoxes;

    void SetUp() override;
    void TearDown() override;

    // Builds the window again on the station as it is now, as a start does.
    void buildWindow();
};
