/*
 * Pins down two steps between the station's state and whoever reads it: how a snapshot becomes a
 * map of changed bus properties, and how such a map becomes status text or JSON. The publisher
 * tests take running() as the baseline, hand it to reset() before the first publish(), and compare
 * the whole returned map, so an unexpected extra property fails as well. The remote control tests
 * start from runningProperties(), which is written out by hand and not derived from running(); the
 * two differ, for example in ScheduleMode, and an edit to one does not reach the other.
 */
#include "control/ControlState.h"
#include "control/RemoteControl.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using namespace talvoris::control;

namespace {

// Fields left out here keep ControlSnapshot's defaults, and the tests rely on them: the rows below
// expect IntendedPresetNumber to go back to -1 and IntendedOutputMode to an empty text.
ControlSnapshot running()
{
    ControlSnapshot state;
    state.deviceAddress = QStringLiteral("127.0.0.1:8080");
    state.deviceReachable = true;
    state.currentPreset = QStringLiteral("1 Factory: Rock");
    // Zero is a real preset and a real position; the absence of one is an empty optional, which is
    // announced as -1.
    state.currentPresetNumber = 0;
    state.currentPresetPosition = 0;
    // Two entries are the least that a swap can reorder. The swapped list has the same size and
    // the same texts, so that row passes only if order counts as a change.
    state.presets = {QStringLiteral("1 Factory: Rock"), QStringLiteral("2 Factory: Pop")};
    state.output = OutputMode::Stereo;
    state.scheduleMode = false;
    state.scheduleFile = QStringLiteral("none found");
    state.timetableState = TimetableState::None;
    return state;
}

// Every property on its own: a change of it, and of nothing else, is
// announced with exactly its new value.
TEST(ControlStatePublisher, AnnouncesOnlyWhatChanged)
{
    struct Row
    {
        const char *property;
        // Edits a copy of running() and touches one field only, because the test expects a map
        // with a single entry.
        std::function<void(ControlSnapshot &)> change;
        // The value in its announced form, not the field's own type: OutputMode::Mono is "Mono",
        // OutputMode::Unknown is an empty text, and a reset optional is -1.
        QVariant value;
        QVariant before; // running()'s
    };
    const Row rows[] = {
        {"DeviceAddress", [](auto &s) { s.deviceAddress = "127.0.0.1:9"; }, "127.0.0.1:9",
         "127.0.0.1:8080"},
        {"DeviceReachable", [](auto &s) { s.deviceReachable = false; }, false, true},
        {"CurrentPreset", [](auto &s) { s.currentPreset = "Device not found."; },
         "Device not found.", "1 Factory: Rock"},
        {"CurrentPresetNumber", [](auto &s) { s.currentPresetNumber.reset(); }, -1, 0},
        {"CurrentPresetNumber", [](auto &s) { s.currentPresetNumber = 35; }, 35, 0},
        {"CurrentPresetPosition", [](auto &s) { s.currentPresetPosition.reset(); }, -1, 0},
        {"Presets", [](auto &s) { s.presets.swapItemsAt(0, 1); },
         QStringList{"2 Factory: Pop", "1 Factory: Rock"},
         QStringList{"1 Factory: Rock", "2 Factory: Pop"}},
        {"OutputMode", [](auto &s) { s.output = OutputMode::Mono; }, "Mono", "Stereo"},
        {"OutputMode", [](auto &s) { s.output = OutputMode::Unknown; }, "", "Stereo"},
        {"ScheduleMode", [](auto &s) { s.scheduleMode = true; }, true, false},
        {"ScheduleFile", [](auto &s) { s.scheduleFile = "Week.sch"; }, "Week.sch", "none found"},
        {"ScheduleFileState", [](auto &s) { s.timetableState = TimetableState::Rejected; },
         "rejected", "none"},
        {"ScheduleFileState", [](auto &s) { s.timetableState = TimetableState::Loaded; }, "loaded",
         "none"},
        {"IntendedPresetNumber", [](auto &s) { s.intendedPresetNumber = 0; }, 0, -1},
        {"IntendedOutputMode", [](auto &s) { s.intendedOutput = OutputMode::Mono; }, "Mono", ""},
        {"IntendedOutputMode", [](auto &s) { s.intendedOutput = OutputMode::Stereo; }, "Stereo",
         ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.property);
        ControlStatePublisher publisher;
        // A new publisher for each row, with its baseline set first, keeps one row's change from
        // showing up in the next.
        publisher.reset(running());
        ControlSnapshot next = running();
        row.change(next);
        EXPECT_EQ(publisher.publish(next), (QVariantMap{{row.property, row.value}}));
        // publish() has made next the new baseline, so the same snapshot again differs in nothing.
        EXPECT_TRUE(publisher.publish(next).isEmpty()) << "announced once";
        EXPECT_EQ(publisher.current(), next);
        // And back: announced again, with the old value.
        EXPECT_EQ(publisher.publish(running()).value(row.property), row.before);
    }
}

// Fields that change together come out of one publish() as one map, and a publish right after
// reset() with the same snapshot gives an empty one.
TEST(ControlStatePublisher, StartingStateAndSeveralChanges)
{
    ControlStatePublisher publisher;
    publisher.reset(running());
    EXPECT_TRUE(publisher.publish(running()).isEmpty()) << "the starting state is no change";

    // What a lost device looks like: four fields change at once, and both emptied optionals must
    // appear as -1 rather than be left out.
    ControlSnapshot lost = running();
    lost.deviceReachable = false;
    lost.currentPreset = QStringLiteral("Device not found.");
    lost.currentPresetNumber.reset();
    lost.currentPresetPosition.reset();
    EXPECT_EQ(publisher.publish(lost), (QVariantMap{{"DeviceReachable", false},
                                                    {"CurrentPreset", "Device not found."},
                                                    {"CurrentPresetNumber", -1},
                                                    {"CurrentPresetPosition", -1}}));
    // Starts from lost, so its four changes are already in; the twelve assignments below bring the
    // total to sixteen. A property added to ControlSnapshot::propertyNames() needs an assignment
    // here too, or the comparison of names fails.
    ControlSnapshot everythingElse = lost;
    everythingElse.deviceAddress = QStringLiteral("127.0.0.1:9");
    everythingElse.presets.clear();
    everythingElse.output = OutputMode::Mono;
    everythingElse.scheduleMode = true;
    everythingElse.scheduleFile = QStringLiteral("Week.sch");
    everythingElse.timetableState = TimetableState::Loaded;
    everythingElse.chosenPresetPosition = 5;
    everythingElse.intendedPresetNumber = 5;
    everythingElse.intendedOutput = OutputMode::Mono;
    everythingElse.intendedBy = QStringLiteral("operator 10:22");
    // Each value set here has to differ from what running() holds, defaults included, since an
    // equal value would not be listed as changed.
    everythingElse.onAirAsIntended = true;
    everythingElse.metrics = QStringLiteral("on (http://127.0.0.1:9733/metrics)");
    // The keys of a QVariantMap come sorted, so the names are sorted before the two lists are
    // compared. changedSince() is asked directly, against running() and not against the
    // publisher's latest state.
    QStringList names = ControlSnapshot::propertyNames();
    names.sort();
    EXPECT_EQ(everythingElse.changedSince(running()).keys(), names)
        << "every property is published";
}

// As the bus's GetAll gives them.
QVariantMap runningProperties()
{
    // Values are already in their announced form, such as "Stereo" for the mode. The third preset
    // name holds a newline on purpose, to show how each output form deals with it.
    return {
        {"DeviceAddress", "127.0.0.1:8080"},
        {"DeviceReachable", true},
        {"CurrentPreset", "1 Factory: Rock"},
        {"CurrentPresetNumber", 0},
        {"CurrentPresetPosition", 0},
        {"Presets", QStringList{"1 Factory: Rock", "2 Factory: Pop", "bad\nname"}},
        {"OutputMode", "Stereo"},
        {"ScheduleMode", true},
        {"ScheduleFile", "Week.sch"},
        {"ScheduleFileState", "rejected"},
        {"ChosenPresetPosition", 5},
        {"IntendedPresetNumber", 5},
        {"IntendedOutputMode", "Mono"},
        {"IntendedBy", "operator 10:22"},
        {"OnAirAsIntended", false},
        {"Metrics", "off (cannot listen on 127.0.0.1:9733: Address already in use)"},
    };
}

// The expected lines start with DeviceAddress, while a QVariantMap would hand out
// ChosenPresetPosition first, so statusLines() has to bring its own order. A list is joined with "
// | ", and a newline inside a name becomes the visible text \x0a, which keeps every property on
// one line.
TEST(RemoteControl, StatusLines)
{
    QVariantMap properties = runningProperties();
    EXPECT_EQ(
        RemoteControl::statusLines(properties),
        (QStringList{
            "DeviceAddress: 127.0.0.1:8080", "DeviceReachable: on",
            "CurrentPreset: 1 Factory: Rock", "CurrentPresetNumber: 0", "CurrentPresetPosition: 0",
            "Presets: 1 Factory: Rock | 2 Factory: Pop | bad\\x0aname", "OutputMode: Stereo",
            "ScheduleMode: on", "ScheduleFile: Week.sch", "ScheduleFileState: rejected",
            "ChosenPresetPosition: 5", "IntendedPresetNumber: 5", "IntendedOutputMode: Mono",
            "IntendedBy: operator 10:22", "OnAirAsIntended: off",
            "Metrics: off (cannot listen on 127.0.0.1:9733: Address already in use)"}));
    // Every yes/no reads on/off, the device's reachability too.
    properties["DeviceReachable"] = false;
    properties["ScheduleMode"] = false;
    const QStringList lines = RemoteControl::statusLines(properties);
    EXPECT_TRUE(lines.contains("DeviceReachable: off"));
    EXPECT_TRUE(lines.contains("ScheduleMode: off"));
}

// The same keys as the text form, each value typed, the text as it is (JSON
// escapes what the text form makes visible).
TEST(RemoteControl, StatusJson)
{
    const QVariantMap properties = runningProperties();
    // The last two arguments are not bus properties: they come back under the keys Autostart and
    // Service.
    const QByteArray json = RemoteControl::statusJson(properties, false, "off");
    // The newline in the third preset name has to be escaped, and the document written compactly,
    // for this to hold.
    EXPECT_FALSE(json.contains('\n')) << "one line";
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    ASSERT_TRUE(document.isObject());
    const QJsonObject object = document.object();

    // QJsonObject lists its keys sorted, hence the sort of the expected names. Comparing the full
    // list catches both a missing and a surplus key.
    QStringList keys = ControlSnapshot::propertyNames() << "Autostart"
                                                        << "Service";
    keys.sort();
    EXPECT_EQ(object.keys(), keys);
    EXPECT_EQ(object["DeviceAddress"], QJsonValue("127.0.0.1:8080"));
    EXPECT_EQ(object["DeviceReachable"], QJsonValue(true));
    // QJsonValue compares type as well as content, so the text "0" or the value false would fail
    // here.
    EXPECT_EQ(object["CurrentPresetNumber"], QJsonValue(0));
    EXPECT_EQ(object["CurrentPresetPosition"], QJsonValue(0));
    // Parsing has undone the escape, so the name comes back with its real newline, unlike in the
    // text form.
    EXPECT_EQ(object["Presets"],
              QJsonValue(QJsonArray{"1 Factory: Rock", "2 Factory: Pop", "bad\nname"}));
    EXPECT_EQ(object["OutputMode"], QJsonValue("Stereo"));
    EXPECT_EQ(object["ScheduleMode"], QJsonValue(true));
    EXPECT_EQ(object["ScheduleFile"], QJsonValue("Week.sch"));
    EXPECT_EQ(object["ScheduleFileState"], QJsonValue("rejected"));
    EXPECT_EQ(object["Autostart"], QJsonValue(false));
    EXPECT_EQ(object["Service"], QJsonValue("off"));

    // With no current preset, the number stays the JSON number -1 and does not turn into null or
    // disappear.
    QVariantMap unknown = properties;
    unknown["CurrentPresetNumber"] = -1;
    unknown["Presets"] = QStringList();
    const QJsonObject lost =
        QJsonDocument::fromJson(RemoteControl::statusJson(unknown, true, "running")).object();
    EXPECT_EQ(lost["CurrentPresetNumber"], QJsonValue(-1));
    EXPECT_EQ(lost["Presets"], QJsonValue(QJsonArray{})) << "an empty list is still an array";
    EXPECT_EQ(lost["Autostart"], QJsonValue(true));
    EXPECT_EQ(lost["Service"], QJsonValue("running"));
}

} // namespace
