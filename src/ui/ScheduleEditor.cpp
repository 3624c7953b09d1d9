#include "ui/ScheduleEditor.h"

#include "app/AppPaths.h"
#include "device/DeviceWeb.h"
#include "device/PresetCatalogue.h"
#include "device/PresetNumbering.h"
#include "journal/JournalEvents.h"
#include "platform/ErrorBox.h"
#include "platform/StableTimer.h"
#include "schedule/ScheduleEditing.h"
#include "schedule/ScheduleFile.h"
#include "ui/NewDateDialog.h"
#include "ui/Placement.h"
#include "ui/Style.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QSignalBlocker>

#include <exception>

namespace {

std::function<void(const QString &)> &saveErrorPresenter()
{
    static std::function<void(const QString &)> presenter;
    return presenter;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text,
                        const QRect &geometry)
{
    auto *button = place(new QPushButton(text, parent), name, geometry);
    button->setAutoDefault(false);
    return button;
}

constexpr int LastRow = ScheduleSlotCount - 1;

} // namespace

ScheduleEditor::ScheduleEditor(QWidget *owner, const QString &deviceAddress, LocalClock clock)
    : QDialog(owner), DeviceAddress(deviceAddress), m_clock(std::move(clock))
{
    IdHTTP1.setConnectTimeoutMs(PresetListConnectTimeoutMs);
    IdHTTP1.setReadTimeoutMs(PresetListReadTimeoutMs);
    buildControls();
    FormCreate();
    connectHandlers();
}

ScheduleEditor::~ScheduleEditor() = default;

void ScheduleEditor::setSaveErrorPresenter(std::function<void(const QString &)> presenter)
{
    saveErrorPresenter() = std::move(presenter);
}

void ScheduleEditor::buildControls()
{
    setObjectName(QStringLiteral("FormSchedulle"));
    setWindowTitle(QStringLiteral("Schedule editor"));
    resize(752, 455);
    Style::apply(this);

    Label1 = place(new QLabel(QStringLiteral("Presets:"), this), "Label1", QRect(10, 10, 120, 22));
    pLB_Programas = place(new QListWidget(this), "pLB_Programas", QRect(10, 42, 250, 403));
    pLB_Programas->setSelectionMode(QAbstractItemView::SingleSelection);

    ComboBoxDays = place(new QComboBox(this), "ComboBoxDays", QRect(270, 8, 200, 26));

    StringGrid1 = place(new QTableWidget(ScheduleSlotCount, 3, this), "StringGrid1",
                        QRect(270, 42, 360, 403));
    StringGrid1->setHorizontalHeaderLabels(
        {QStringLiteral("Time"), QStringLiteral("Preset"), QStringLiteral("Stereo / Mono")});
    StringGrid1->setColumnWidth(StringColumn1, 60);
    StringGrid1->setColumnWidth(StringColumn2, 140);
    StringGrid1->horizontalHeader()->setStretchLastSection(true);
    StringGrid1->verticalHeader()->setVisible(false);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < ScheduleSlotCount; ++row) {
        for (int column = StringColumn1; column <= StringColumn3; ++column) {
            auto *item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            StringGrid1->setItem(row, column, item);
        }
    }

    ButtonSet =
        makeButton(this, "ButtonSet", QStringLiteral("Set preset"), QRect(640, 42, 102, 30));
    ButtonRemove =
        makeButton(this, "ButtonRemove", QStringLiteral("Clean preset"), QRect(640, 78, 102, 30));
    Button_SetStereo = makeButton(this, "Button_SetStereo", QStringLiteral("Set Stereo"),
                                  QRect(640, 130, 102, 30));
    Button_SetMono =
        makeButton(this, "Button_SetMono", QStringLiteral("Set mono"), QRect(640, 166, 102, 30));
    Button_CleanMonoStereo = makeButton(this, "Button_CleanMonoStereo", QStringLiteral("Clean"),
                                        QRect(640, 202, 102, 30));
    ButtonSave = makeButton(this, "ButtonSave", QStringLiteral("Save"), QRect(640, 375, 102, 30));
    ButtonCancel =
        makeButton(this, "ButtonCancel", QStringLiteral("Close"), QRect(640, 415, 102, 30));

    Timer1 = new StableTimer(this, 1000, true);
    Timer1->setObjectName(QStringLiteral("Timer1"));
}

void ScheduleEditor::connectHandlers()
{
    connectGuarded(Timer1, &QTimer::timeout, this, &ScheduleEditor::Timer1Timer);
    connectGuarded(ComboBoxDays, &QComboBox::currentIndexChanged, this,
                   &ScheduleEditor::ComboBoxDaysChange);
    connectGuarded(ButtonSet, &QPushButton::clicked, this, &ScheduleEditor::ButtonSetClick);
    connectGuarded(ButtonRemove, &QPushButton::clicked, this, &ScheduleEditor::ButtonRemoveClick);
    connectGuarded(Button_SetStereo, &QPushButton::clicked, this,
                   &ScheduleEditor::Button_SetStereoClick);
    connectGuarded(Button_SetMono, &QPushButton::clicked, this,
                   &ScheduleEditor::Button_SetMonoClick);
    connectGuarded(Button_CleanMonoStereo, &QPushButton::clicked, this,
                   &ScheduleEditor::Button_CleanMonoStereoClick);
    connectGuarded(ButtonSave, &QPushButton::clicked, this, &ScheduleEditor::ButtonSaveClick);
    connectGuarded(ButtonCancel, &QPushButton::clicked, this, &ScheduleEditor::ButtonCancelClick);
}

void ScheduleEditor::FormCreate()
{
    {
        // Filling the list must not count as the operator's choice: nothing is
        // selected until today's file is chosen a second from now.
        const QSignalBlocker blocker(ComboBoxDays);
        ComboBoxDays->clear();
        ComboBoxDays->addItems(editableScheduleFiles(AppPaths::dataDirectory()));
        // Date timetables need today's date: without a clock none is offered.
        if (const std::optional<QDate> date = today()) {
            ComboBoxDays->addItems(upcomingDateScheduleFiles(AppPaths::dataDirectory(), *date));
            ComboBoxDays->addItem(NewDateEntryText);
        }
        ComboBoxDays->setCurrentIndex(-1);
    }
    for (int row = 0; row < ScheduleSlotCount; ++row)
        setCell(row, StringColumn1, scheduleTimeText(row));
}

void ScheduleEditor::Timer1Timer()
{
    Timer1->setEnabled(false); // once per opening
    LoadPresetList();
    const std::optional<QDate> date = today();
    if (!date)
        return;
    const int index = ComboBoxDays->findText(preselectedScheduleFile(*date, dayEntries()));
    ComboBoxDays->setCurrentIndex(index); // runs ComboBoxDaysChange
}

void ScheduleEditor::LoadPresetList()
{
    if (DeviceAddress.isEmpty())
        return;
    try {
        const DeviceDocument status =
            fetchDeviceDocument(IdHTTP1, deviceUrl(DeviceAddress, DevicePaths::StatusDocument));
        if (!status.hasRoot())
            return;
        const PresetCatalogue catalogue = readPresetCatalogue(status);
        pLB_Programas->clear();
        // An element that cannot be read ends the list there; what came before stays.
        pLB_Programas->addItems(editorPresetItems(catalogue));
        if (catalogue.factoryPresetCount) {
            FactoryPresetCount = *catalogue.factoryPresetCount;
            UserPresetOffset = PresetNumbering::userPresetOffsetFor(FactoryPresetCount);
        }
    } catch (const std::exception &) {
        // The device is away or answered badly: the list stays as it was.
    }
}

void ScheduleEditor::ComboBoxDaysChange()
{
    if (ComboBoxDays->currentIndex() < 0)
        return;
    if (ComboBoxDays->currentText() == NewDateEntryText) {
        chooseNewDate();
        return;
    }
    m_shownFile = ComboBoxDays->currentText();
    LoadScheduleGrid(AppPaths::dataFile(m_shownFile));
}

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
    const QString name = dateScheduleFileName(dialog.chosenDate());
    int index = ComboBoxDays->findText(name);
    if (index < 0) {
        // A new file: listed among the dates, shown empty until it is saved.
        index = dateEntryPosition(dayEntries(), dialog.chosenDate());
        const QSignalBlocker blocker(ComboBoxDays);
        ComboBoxDays->insertItem(index, name);
    }
    ComboBoxDays->setCurrentIndex(index); // runs ComboBoxDaysChange
}

void ScheduleEditor::restoreShownEntry()
{
    const QSignalBlocker blocker(ComboBoxDays);
    ComboBoxDays->setCurrentIndex(m_shownFile.isEmpty() ? -1 : ComboBoxDays->findText(m_shownFile));
}

void ScheduleEditor::LoadScheduleGrid(const QString &path)
{
    const ScheduleReadResult read = readScheduleFile(path, EditorScheduleVersions);
    const QStringList items = presetItems();
    for (int row = 0; row < ScheduleSlotCount; ++row) {
        const std::optional<ScheduleSlotCodes> &slot = read.slotResults[row];
        if (read.outcome == ScheduleReadOutcome::Accepted && slot) {
            setCell(row, StringColumn2, presetCellText(slot->preset, items));
            setCell(row, StringColumn3, monoCellText(slot->mono));
        } else {
            setCell(row, StringColumn2, QString());
            setCell(row, StringColumn3, QString());
        }
    }
}

void ScheduleEditor::ButtonSetClick()
{
    const QList<QListWidgetItem *> chosen = pLB_Programas->selectedItems();
    if (chosen.isEmpty())
        return;
    if (selectedRow() < 0)
        setSelectedRow(0);
    editSelectedRow(StringColumn2, chosen.first()->text());
}

void ScheduleEditor::ButtonRemoveClick()
{
    editSelectedRow(StringColumn2, QString());
}

void ScheduleEditor::Button_SetStereoClick()
{
    editSelectedRow(StringColumn3, QStringLiteral("Stereo"));
}

void ScheduleEditor::Button_SetMonoClick()
{
    editSelectedRow(StringColumn3, QStringLiteral("Mono"));
}

void ScheduleEditor::Button_CleanMonoStereoClick()
{
    editSelectedRow(StringColumn3, QString());
}

void ScheduleEditor::ButtonSaveClick()
{
    SaveScheduleGrid();
}

void ScheduleEditor::SaveScheduleGrid()
{
    if (ComboBoxDays->currentIndex() < 0 || ComboBoxDays->currentText() == NewDateEntryText)
        return;
    ScheduleTable table;
    for (int row = 0; row < ScheduleSlotCount; ++row) {
        table[row].preset = presetCodeFromCell(cellText(row, StringColumn2));
        table[row].mono = monoCodeFromCell(cellText(row, StringColumn3));
    }
    const QString path = AppPaths::dataFile(ComboBoxDays->currentText());
    QString error;
    if (writeScheduleFile(path, table, &error)) {
        Journal::timetableSaved(path);
    } else {
        Journal::timetableSaveFailed(path, error);
        showSaveError();
    }
}

void ScheduleEditor::ButtonCancelClick()
{
    done(ModalResultCancel);
}

void ScheduleEditor::reject()
{
    // Escape and the window frame close the dialog exactly as "Close" does.
    done(ModalResultCancel);
}

int ScheduleEditor::selectedRow() const
{
    const QModelIndexList rows = StringGrid1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ScheduleEditor::setSelectedRow(int row)
{
    if (row < 0 || row >= ScheduleSlotCount) {
        StringGrid1->clearSelection();
        return;
    }
    StringGrid1->selectRow(row);
}

QString ScheduleEditor::cellText(int row, int column) const
{
    const QTableWidgetItem *item = StringGrid1->item(row, column);
    return item ? item->text() : QString();
}

void ScheduleEditor::setCell(int row, int column, const QString &text)
{
    StringGrid1->item(row, column)->setText(text);
}

void ScheduleEditor::editSelectedRow(int column, const QString &text)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    setCell(row, column, text);
    if (row < LastRow)
        setSelectedRow(row + 1);
}

QStringList ScheduleEditor::presetItems() const
{
    QStringList items;
    items.reserve(pLB_Programas->count());
    for (int i = 0; i < pLB_Programas->count(); ++i)
        items << pLB_Programas->item(i)->text();
    return items;
}

std::optional<QDate> ScheduleEditor::today() const
{
    const std::optional<QDateTime> now = m_clock ? m_clock() : std::nullopt;
    if (!now || !now->isValid())
        return std::nullopt;
    return now->date();
}

QStringList ScheduleEditor::dayEntries() const
{
    QStringList entries;
    for (int i = 0; i < ComboBoxDays->count(); ++i)
        entries << ComboBoxDays->itemText(i);
    return entries;
}

void ScheduleEditor::showSaveError()
{
    const QString text = QStringLiteral("Save error");
    if (saveErrorPresenter()) {
        saveErrorPresenter()(text);
        return;
    }
    // No owner window, no title, no icon, only OK.
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, nullptr);
    Style::apply(&box);
    box.exec();
}
