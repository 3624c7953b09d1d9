#pragma once

#include "discovery/DiscoveryEnvironment.h"
#include "discovery/DiscoveryService.h"

#include <QDialog>
#include <QTableWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class StableTimer;

// A list box that lays its plain text items out four to a row: item i stands
// in row i / 4, column i % 4. Every item, the header row's included, can be
// selected on its own.
class DiscoveryListBox : public QTableWidget
{
    Q_OBJECT
public:
    static constexpr int Columns = 4;

    explicit DiscoveryListBox(QWidget *parent = nullptr);

    void clearItems();
    void addItem(const QString &text);
    int count() const { return m_count; }
    QString itemText(int index) const;
    // The selected item's index, -1 when nothing is selected.
    int selectedIndex() const;
    void setSelectedIndex(int index);

private:
    int m_count = 0;
};

// The discovery dialog: offers the computer's network interfaces, runs a
// discovery by itself one second after it opens and whenever "Discover..." is
// pressed, lists every answer as one row, and on "Select" stores the chosen
// row's address under Settings/hostIP and closes with OK.
class DiscoveryDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int ResultOk = 1;
    static constexpr int ResultCancel = 2;
    // A flood of answers (any host on the network can send them to the
    // reply port) must not fill the list without end.
    static constexpr int MaxAnswerRows = 300;

    explicit DiscoveryDialog(QWidget *owner, DiscoveryEnvironment environment = {});
    ~DiscoveryDialog() override;

    // --- controls (named as in the window description) ---
    QPushButton *ButtonDiscover = nullptr;
    QLabel *Label_YourIP = nullptr;
    QComboBox *ComboBox_NetworkInterfaces = nullptr;
    QPushButton *ButtonSelect = nullptr;
    QPushButton *Cancel = nullptr;
    DiscoveryListBox *ListBox1 = nullptr;
    StableTimer *Timer1 = nullptr;              // the listening window
    StableTimer *Timer_autoDiscovery = nullptr; // the one automatic discovery

    // The UDP listener; every start replaces it with a new one.
    DiscoveryService IdUDPServer1;
    // The own-address source of the sender filter, asked anew for every answer.
    std::function<QString()> IdIPWatch1;

    // The chosen row's address; meaningful after a result of ResultOk.
    QString SelectedAddress;

    // --- handlers ---
    void FormCreate();
    void ButtonDiscoverClick();
    void Timer_autoDiscoveryTimer();
    void IdUDPServer1UDPRead(const QByteArray &data, const QString &peerIP);
    void Timer1Timer();
    void ButtonSelectClick();
    void CancelClick();

    // Closing by the window frame (or Escape) ends the dialog with Cancel.
    void reject() override;

private:
    void buildControls();
    void resetList();

    std::function<QStringList()> m_listInterfaces;
};
