/*
 * Edits one timetable file at a time in a grid with a row for each schedule slot. Choosing an
 * entry in the day list reads that file into the grid, the buttons change the selected row, and
 * Save turns the cell texts back into codes and hands the finished bytes to the station. The
 * constructor fills only the day list and the time column; the presets and today's file follow
 * when the preselect timer fires. The cell texts are the only working copy, so choosing another
 * day replaces whatever was not saved.
 */
#include "ui/ScheduleEditor.h"

#include "platform/ErrorBox.h"
#include "platform/StableTimer.h"
#include "schedule/ScheduleEditing.h"
#include "schedule/ScheduleFile.h"
#include "station/AppPaths.h"
#include "station/Station.h"
#include "ui/NewDateDialog.h"
#include "ui/Placement.h"
#include "ui/Style.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

namespace talvoris::ui {

namespace {

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text,
                        const QRect &geometry)
{
    auto *button = place(new QPushButton(text, parent), name, geometry);
    // Push buttons in a dialog are auto-default, so Enter could press one of them, for example
    // Save, without the operator aiming at it.
    button->setAutoDefault(false);
    return button;
}

constexpr int LastRow = schedule::ScheduleSlotCount - 1;

} // namespace

ScheduleEditor::ScheduleEditor(QWidget *owner, station::Station &station,
                               const platform::Clock &clock)
    : QDialog(owner), m_station(station), m_clock(clock)
{
    // The order matters: both fill steps use widgets made by buildControls(), and the time column
    // also needs the grid's items. The preselect timer fires only from the event loop, so its
    // handler is connected by then.
    buildControls();
    fillDayList();
    fillTimeColumn();
    connectHandlers();
}

ScheduleEditor::~ScheduleEditor() = default;

void ScheduleEditor::buildControls()
{
    setObjectName(QStringLiteral("ScheduleEditor"));
    setWindowTitle(QStringLiteral("Schedule editor"));
    // No layout moves the controls, so this size and the rectangles below belong together. The
    // button column ends at 640 + 102 = 742 and the grid at 42 + 403 = 445, which leaves a margin
    // of 10 on the right and at the bottom.
    resize(752, 455);
    Style::apply(this);

    m_presetLabel =
        place(new QLabel(QStringLiteral("Presets:"), this), "presetLabel", QRect(10, 10, 120, 22));
    m_presetList = place(new QListWidget(this), "presetList", QRect(10, 42, 250, 403));
    m_presetList->setSelectionMode(QAbstractItemView::SingleSelection);

    m_dayList = place(new QComboBox(this), "dayList", QRect(270, 8, 200, 26));

    buildScheduleGrid();

    m_setPresetButton =
        makeButton(this, "setPresetButton", QStringLiteral("Set preset"), QRect(640, 42, 102, 30));
    m_clearPresetButton = makeButton(this, "clearPresetButton", QStringLiteral("Clean preset"),
                                     QRect(640, 78, 102, 30));
    m_setStereoButton =
        makeButton(this, "setStereoButton", QStringLiteral("Set Stereo"), QRect(640, 130, 102, 30));
    m_setMonoButton =
        makeButton(this, "setMonoButton", QStringLiteral("Set mono"), QRect(640, 166, 102, 30));
    m_clearMonoStereoButton = makeButton(this, "clearMonoStereoButton", QStringLiteral("Clean"),
                                         QRect(640, 202, 102, 30));
    m_saveButton = makeButton(this, "saveButton", QStringLiteral("Save"), QRect(640, 375, 102, 30));
    m_closeButton =
        makeButton(this, "closeButton", QStringLiteral("Close"), QRect(640, 415, 102, 30));

    m_preselectTimer = named(new platform::StableTimer(this, 1000, true), "preselectTimer");
}

void ScheduleEditor::buildScheduleGrid()
{
    m_scheduleGrid = place(new QTableWidget(schedule::ScheduleSlotCount, 3, this), "scheduleGrid",
                           QRect(270, 42, 360, 403));
    m_scheduleGrid->setHorizontalHeaderLabels(
        {QStringLiteral("Time"), QStringLiteral("Preset"), QStringLiteral("Stereo / Mono")});
    m_scheduleGrid->setColumnWidth(TimeColumn, 60);
    m_scheduleGrid->setColumnWidth(PresetColumn, 140);
    m_scheduleGrid->horizontalHeader()->setStretchLastSection(true);
    m_scheduleGrid->verticalHeader()->setVisible(false);
    m_scheduleGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_scheduleGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_scheduleGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A new table widget has no items, and setCell() uses the item without a test, so every cell
    // gets one here. The flags leave out editing: cell texts change only through the editor's
    // buttons and the loading of a file.
    for (int row = 0; row < schedule::ScheduleSlotCount; ++row) {
        for (int column = TimeColumn; column <= MonoColumn; ++column) {
            auto *item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            m_scheduleGrid->setItem(row, column, item);
        }
    }
}

void ScheduleEditor::connectHandlers()
{
    platform::connectGuarded(m_preselectTimer, &QTimer::timeout, this,
                             &ScheduleEditor::onPreselectTimer);
    // The signal comes only when the index changes, so picking the entry already shown does not
    // read its file again and keeps the edits in the grid.
    platform::connectGuarded(m_dayList, &QComboBox::currentIndexChanged, this,
                             &ScheduleEditor::onDayListChanged);
    platform::connectGuarded(m_setPresetButton, &QPushButton::clicked, this,
                             &ScheduleEditor::onSetPresetClicked);
    platform::connectGuarded(m_clearPresetButton, &QPushButton::clicked, this,
                             &ScheduleEditor::onClearPresetClicked);
    platform::connectGuarded(m_setStereoButton, &QPushButton::clicked, this,
                             &ScheduleEditor::onSetStereoClicked);
    platform::connectGuarded(m_setMonoButton, &QPushButton::clicked, this,
                             &ScheduleEditor::onSetMonoClicked);
    platform::connectGuarded(m_clearMonoStereoButton, &QPushButton::clicked, this,
                             &ScheduleEditor::onClearMonoStereoClicked);
    platform::connectGuarded(m_saveButton, &QPushButton::clicked, this,
                             &ScheduleEditor::onSaveClicked);
    platform::connectGuarded(m_closeButton, &QPushButton::clicked, this,
                             &ScheduleEditor::onCloseClicked);
}

void ScheduleEditor::fillDayList()
{
    // Filling the list must not count as the operator's choice: nothing is
    // selected until today's file is chosen a second from now.
    const QSignalBlocker blocker(m_dayList);
    m_dayList->clear();
    m_dayList->addItems(schedule::editableScheduleFiles(station::AppPaths::dataDirectory()));
    // Date timetables need today's date: without a clock none is offered.
    if (const std::optional<QDate> date = today()) {
        // Dates follow the fixed files, and the entry that opens the date dialog comes last.
        m_dayList->addItems(
            schedule::upcomingDateScheduleFiles(station::AppPaths::dataDirectory(), *date));
        m_dayList->addItem(schedule::NewDateEntryText);
    }
    // A combo box selects its first entry when an empty list is filled; this takes that back.
    // While the index is -1 nothing is loaded and Save does nothing.
    m_dayList->setCurrentIndex(-1);
}

void ScheduleEditor::fillTimeColumn()
{
    for (int row = 0; row < schedule::ScheduleSlotCount; ++row)
        setCell(row, TimeColumn, schedule::scheduleTimeText(row));
}

void ScheduleEditor::onPreselectTimer()
{
    m_preselectTimer->setEnabled(false); // once per opening
    // The presets must be in the list before a day is chosen, because loadScheduleGrid() uses them
    // to make the cell texts.
    loadPresetList();
    const std::optional<QDate> date = today();
    if (!date)
        return;
    // A name that is not listed gives -1, which selects nothing and loads nothing.
    const int index = m_dayList->findText(schedule::preselectedScheduleFile(*date, dayEntries()));
    m_dayList->setCurrentIndex(index); // runs onDayListChanged
}

void ScheduleEditor::loadPresetList()
{
    // What the station read last: no request of the editor's own, so a
    // device that is away costs the operator no wait. A station that has
    // read nothing yet (no device, or it never answered) leaves the list as
    // it was; a reading that ended at an element it could not read gives
    // the entries before it.
    const QStringList items = schedule::editorPresetItems(m_station.presetCatalogue());
    if (items.isEmpty())
        return;
    m_presetList->clear();
    m_presetList->addItems(items);
}

void ScheduleEditor::onDayListChanged()
{
    if (m_dayList->currentIndex() < 0)
        return;
    if (m_dayList->currentText() == schedule::NewDateEntryText) {
        chooseNewDate();
        return;
    }
    // Set only for a real file, never for the new-date entry, so restoreShownEntry() has a file to
    // go back to.
    m_shownFile = m_dayList->currentText();
    loadScheduleGrid(station::AppPaths::dataFile(m_shownFile));
}

// Runs while the new-date entry is the current one. Each way out moves the list off it again: back
// to the entry shown before, or on to the chosen date's file.
void ScheduleEditor::chooseNewDate()
{
    const std::optional<QDate> date = today();
    if (!date) {
        restoreShownEntry();
        return;
    }
    NewDateDialog dialog(this, *date);
    if (dialog.exec() != QDialog::Accepted) {
        restoreShownEntry();
        return;
    }
    const QString name = schedule::dateScheduleFileName(dialog.chosenDate());
    // A date that is already listed is selected and not added a second time.
    int index = m_dayList->findText(name);
    if (index < 0) {
        // A new file: listed among the dates, shown empty until it is saved.
        index = schedule::dateEntryPosition(dayEntries(), dialog.chosenDate());
        // An entry inserted above the current one shifts the current index, which would signal
        // while the new-date entry is still selected and open this dialog again. The blocker ends
        // with this block, so the selection below does signal and loads the grid.
        const QSignalBlocker blocker(m_dayList);
        m_dayList->insertItem(index, name);
    }
    m_dayList->setCurrentIndex(index); // runs onDayListChanged
}

void ScheduleEditor::restoreShownEntry()
{
    // The grid still holds the shown file, perhaps with unsaved edits; a signal here would read
    // the file again and lose them.
    const QSignalBlocker blocker(m_dayList);
    m_dayList->setCurrentIndex(m_shownFile.isEmpty() ? -1 : m_dayList->findText(m_shownFile));
}

void ScheduleEditor::loadScheduleGrid(const QString &path)
{
    // Every row is rewritten whatever the outcome, so nothing of the file shown before remains. A
    // file that is not accepted, such as a new date's that does not exist yet, gives an empty
    // grid; in an accepted file a slot without a result empties just its own row.
    const schedule::ScheduleReadResult read =
        schedule::readScheduleFile(path, schedule::EditorScheduleVersions);
    const QStringList items = presetItems();
    for (int row = 0; row < schedule::ScheduleSlotCount; ++row) {
        const std::optional<schedule::ScheduleSlotCodes> &slot = read.slotResults[row];
        if (read.outcome == schedule::ScheduleReadOutcome::Accepted && slot) {
            setCell(row, PresetColumn, schedule::presetCellText(slot->preset, items));
            setCell(row, MonoColumn, schedule::monoCellText(slot->mono));
        } else {
            setCell(row, PresetColumn, QString());
            setCell(row, MonoColumn, QString());
        }
    }
}

void ScheduleEditor::onSetPresetClicked()
{
    const QList<QListWidgetItem *> chosen = m_presetList->selectedItems();
    if (chosen.isEmpty())
        return;
    // Only this button starts at the first row when none is selected; the others then do nothing.
    if (selectedRow() < 0)
        setSelectedRow(0);
    editSelectedRow(PresetColumn, chosen.first()->text());
}

void ScheduleEditor::onClearPresetClicked()
{
    editSelectedRow(PresetColumn, QString());
}

void ScheduleEditor::onSetStereoClicked()
{
    // The word is data as well as display: Save passes the cell's text to monoCodeFromCell(), so a
    // changed wording must still be understood there.
    editSelectedRow(MonoColumn, QStringLiteral("Stereo"));
}

void ScheduleEditor::onSetMonoClicked()
{
    editSelectedRow(MonoColumn, QStringLiteral("Mono"));
}

void ScheduleEditor::onClearMonoStereoClicked()
{
    editSelectedRow(MonoColumn, QString());
}

void ScheduleEditor::onSaveClicked()
{
    saveScheduleGrid();
}

void ScheduleEditor::saveScheduleGrid()
{
    // Save needs a file name, and neither an empty selection nor the new-date entry is one.
    if (m_dayList->currentIndex() < 0 || m_dayList->currentText() == schedule::NewDateEntryText)
        return;
    // The table is a snapshot of the grid. Cells changed while the station's answer is still out
    // are not part of this save and need another one.
    schedule::ScheduleTable table;
    for (int row = 0; row < schedule::ScheduleSlotCount; ++row) {
        table[row].preset = schedule::presetCodeFromCell(cellText(row, PresetColumn));
        table[row].mono = schedule::monoCodeFromCell(cellText(row, MonoColumn));
    }
    // The station writes and journals it, and reads today's timetable again;
    // the box comes when it answers, the dialog staying usable meanwhile.
    m_savedAny = true;
    // The flag is set before the call, so an error reported from within it would still leave the
    // flag false.
    m_station.saveTimetable(m_dayList->currentText(), schedule::scheduleFileBytes(table), this,
                            [this](const QString &error) {
                                if (error.isEmpty())
                                    return;
                                m_savedAny = false;
                                showSaveError();
                            });
}

void ScheduleEditor::onCloseClicked()
{
    // Ends the modal run without saving; edits not yet saved are dropped.
    done(ClosedResult);
}

void ScheduleEditor::reject()
{
    // Escape and the window frame close the dialog exactly as "Close" does.
    done(ClosedResult);
}

int ScheduleEditor::selectedRow() const
{
    // The grid selects whole rows and one at a time, so the first entry is the only one. -1 stands
    // for no selection, and callers test for it.
    const QModelIndexList rows = m_scheduleGrid->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ScheduleEditor::setSelectedRow(int row)
{
    // A row outside the grid clears the selection instead of being cut to the nearest row.
    if (row < 0 || row >= schedule::ScheduleSlotCount) {
        m_scheduleGrid->clearSelection();
        return;
    }
    m_scheduleGrid->selectRow(row);
}

QString ScheduleEditor::cellText(int row, int column) const
{
    const QTableWidgetItem *item = m_scheduleGrid->item(row, column);
    return item ? item->text() : QString();
}

void ScheduleEditor::setCell(int row, int column, const QString &text)
{
    // Relies on the items made in buildScheduleGrid(); row and column must lie within the grid.
    m_scheduleGrid->item(row, column)->setText(text);
}

void ScheduleEditor::editSelectedRow(int column, const QString &text)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    setCell(row, column, text);
    // Moving on lets repeated clicks fill slots one after another: with row 5 selected, three
    // clicks on "Set mono" fill rows 5, 6 and 7 and leave row 8 selected. On the last row the
    // selection stays, so further clicks rewrite that row.
    if (row < LastRow)
        setSelectedRow(row + 1);
}

QStringList ScheduleEditor::presetItems() const
{
    QStringList items;
    items.reserve(m_presetList->count());
    for (int i = 0; i < m_presetList->count(); ++i)
        items << m_presetList->item(i)->text();
    return items;
}

std::optional<QDate> ScheduleEditor::today() const
{
    // The clock is read afresh at each call, so a dialog open across midnight uses the new day for
    // the next date choice. Without a reading there is no date, and callers leave out what depends
    // on it.
    const std::optional<QDateTime> now = m_clock.readLocalTime();
    if (!now)
        return std::nullopt;
    return now->date();
}

// Gives the whole list in its shown order, including the new-date entry when there is one, so
// positions worked out from it are valid in the combo box.
QStringList ScheduleEditor::dayEntries() const
{
    QStringList entries;
    for (int i = 0; i < m_dayList->count(); ++i)
        entries << m_dayList->itemText(i);
    return entries;
}

void ScheduleEditor::showSaveError()
{
    // No owner window, no title, no icon, only OK; the editor's look.
    platform_widgets::ErrorBox::Message box;
    box.text = QStringLiteral("Save error");
    // The box has no owner to take a look from, so the editor's style sheet is handed over
    // explicitly.
    box.styleSheet = styleSheet();
    platform_widgets::ErrorBox::showMessage(box);
}

} // namespace talvoris::ui
