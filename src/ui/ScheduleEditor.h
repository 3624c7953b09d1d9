#pragma once

#include "platform/Clock.h"

#include <QDialog>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
namespace talvoris::platform {
class StableTimer;
}
namespace talvoris::station {
class Station;
}

// The tests' access to the private parts.
class ScheduleEditorTestSeam;

namespace talvoris::ui {

// The schedule editor: one schedule file at a time as a grid of the 96
// quarter hours, with the device's presets as the station last read them.
// It asks the device nothing and writes no file: the station stores and
// journals what it saves, in the window's process or in the service the
// window is attached to. Opened modally by the main window's "Schedule"
// button and destroyed when it closes.
class ScheduleEditor : public QDialog
{
    Q_OBJECT
public:
    // The result "Close", Escape and the window frame end the editor with
    // (not QDialog::Rejected: the editor has no "OK" to tell apart).
    static constexpr int ClosedResult = 2;

    // `station` and `clock` (today's date) must outlive the editor.
    ScheduleEditor(QWidget *owner, station::Station &station,
                   const platform::Clock &clock = platform::Clock::system());
    ~ScheduleEditor() override;

    void reject() override;

    // Whether a save was asked of the station and not reported failed: the
    // station reads today's timetable again after every save it stores, so
    // the one who closes the editor need not do so once more.
    bool timetableReloadedBySave() const { return m_savedAny; }

private:
    friend class ::ScheduleEditorTestSeam;

    enum Column { TimeColumn = 0, PresetColumn = 1, MonoColumn = 2 };

    void buildControls();
    void buildScheduleGrid();
    void connectHandlers();
    void fillDayList();
    void fillTimeColumn();

    // Once per opening, a second after it: the station's presets, then today's file.
    void onPreselectTimer();
    void onDayListChanged();
    void onSetPresetClicked();
    void onClearPresetClicked();
    void onSetStereoClicked();
    void onSetMonoClicked();
    void onClearMonoStereoClicked();
    void onSaveClicked();
    void onCloseClicked();

    void loadPresetList();
    void loadScheduleGrid(const QString &path);
    void saveScheduleGrid();
    // "New date...": asks for a date, then offers and shows that date's file.
    void chooseNewDate();
    // Back to the entry whose file the grid shows, without reloading it.
    void restoreShownEntry();
    void showSaveError();

    // The grid's selected row, -1 when none; setSelectedRow(-1) clears it.
    int selectedRow() const;
    void setSelectedRow(int row);
    QString cellText(int row, int column) const;
    void setCell(int row, int column, const QString &text);
    // Runs an edit on the selected row and moves the selection one row down
    // (it stays on the last row). Does nothing while no row is selected.
    void editSelectedRow(int column, const QString &text);
    QStringList presetItems() const;
    std::optional<QDate> today() const;
    QStringList dayEntries() const;

    QLabel *m_presetLabel = nullptr;
    QListWidget *m_presetList = nullptr;
    QComboBox *m_dayList = nullptr;
    QTableWidget *m_scheduleGrid = nullptr;
    QPushButton *m_setPresetButton = nullptr;
    QPushButton *m_clearPresetButton = nullptr;
    QPushButton *m_setStereoButton = nullptr;
    QPushButton *m_setMonoButton = nullptr;
    QPushButton *m_clearMonoStereoButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    platform::StableTimer *m_preselectTimer = nullptr;

    station::Station &m_station;
    const platform::Clock &m_clock;
    QString m_shownFile;     // the day list entry whose file the grid shows
    bool m_savedAny = false; // see timetableReloadedBySave()
};

} // namespace talvoris::ui
