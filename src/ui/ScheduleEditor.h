#pragma once

#include "platform/HttpClient.h"
#include "schedule/Clock.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QTableWidget>

#include <functional>
#include <optional>

class StableTimer;

// The schedule editor: one schedule file at a time as a grid of the 96
// quarter hours, filled from the device's preset list. Opened modally by the
// main window's "Schedule" button and destroyed when it closes.
class ScheduleEditor : public QDialog
{
    Q_OBJECT
public:
    // The result "Close" and the window frame end the dialog with.
    static constexpr int ModalResultCancel = 2;
    // Time-outs of the preset list request: the device is on the local
    // network, so a few seconds at most keep the operator from waiting long
    // when it is away.
    static constexpr int PresetListConnectTimeoutMs = 2000;
    static constexpr int PresetListReadTimeoutMs = 2000;

    ScheduleEditor(QWidget *owner, const QString &deviceAddress,
                   LocalClock clock = systemLocalClock());
    ~ScheduleEditor() override;

    // Tests replace the modal "Save error" box; an empty function restores it.
    static void setSaveErrorPresenter(std::function<void(const QString &)> presenter);

    // --- controls ---
    QLabel *Label1 = nullptr;
    QListWidget *pLB_Programas = nullptr;
    QComboBox *ComboBoxDays = nullptr;
    QTableWidget *StringGrid1 = nullptr;
    QPushButton *ButtonSet = nullptr;
    QPushButton *ButtonRemove = nullptr;
    QPushButton *Button_SetStereo = nullptr;
    QPushButton *Button_SetMono = nullptr;
    QPushButton *Button_CleanMonoStereo = nullptr;
    QPushButton *ButtonSave = nullptr;
    QPushButton *ButtonCancel = nullptr;
    StableTimer *Timer1 = nullptr;
    HttpClient IdHTTP1{true}; // keeps cookies for the dialog's life

    // Grid columns.
    enum Column { StringColumn1 = 0, StringColumn2 = 1, StringColumn3 = 2 };

    // --- the dialog's own state ---
    QString DeviceAddress; // a copy, not updated while the dialog is open
    int FactoryPresetCount = 16;
    int UserPresetOffset = 16;

    // --- handlers and operations ---
    void FormCreate();
    void Timer1Timer();
    void LoadPresetList();
    void ComboBoxDaysChange();
    void LoadScheduleGrid(const QString &path);
    void ButtonSetClick();
    void ButtonRemoveClick();
    void Button_SetStereoClick();
    void Button_SetMonoClick();
    void Button_CleanMonoStereoClick();
    void ButtonSaveClick();
    void SaveScheduleGrid();
    void ButtonCancelClick();

    // The grid's selected row, -1 when none; setSelectedRow(-1) clears it.
    int selectedRow() const;
    void setSelectedRow(int row);
    QString cellText(int row, int column) const;

    void reject() override;

private:
    void buildControls();
    void connectHandlers();
    void setCell(int row, int column, const QString &text);
    // Runs an edit on the selected row and moves the selection one row down
    // (it stays on the last row). Does nothing while no row is selected.
    void editSelectedRow(int column, const QString &text);
    QStringList presetItems() const;
    void showSaveError();
    std::optional<QDate> today() const;
    QStringList dayEntries() const;
    // "New date...": asks for a date, then offers and shows that date's file.
    void chooseNewDate();
    // Back to the entry whose file the grid shows, without reloading it.
    void restoreShownEntry();

    LocalClock m_clock;
    QString m_shownFile; // the day list entry whose file the grid shows
};
