#pragma once

#include "discovery/DiscoveryEnvironment.h"
#include "discovery/DiscoveryService.h"

#include <QDialog>
#include <QTableWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
namespace talvoris::platform {
class StableTimer;
}

// The tests' access to the private parts.
class DiscoveryDialogTestSeam;

namespace talvoris::ui {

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
// pressed, lists every answer as one row, and on "Select" checks the chosen
// row's address and closes with QDialog::Accepted; the window hands the address
// to the station, which stores it under Settings/hostIP.
class DiscoveryDialog : public QDialog
{
    Q_OBJECT
public:
    // The result "Cancel", Escape and the window frame end the dialog with
    // (not QDialog::Rejected).
    static constexpr int CancelledResult = 2;
    // A flood of answers (any host on the network can send them to the
    // reply port) must not fill the list without end.
    static constexpr int MaxAnswerRows = 300;

    explicit DiscoveryDialog(QWidget *owner, discovery::DiscoveryEnvironment environment = {});
    ~DiscoveryDialog() override;

    // The chosen row's address; meaningful after a result of QDialog::Accepted.
    QString selectedAddress() const { return m_selectedAddress; }

    // Closing by the window frame (or Escape) ends the dialog with Cancel.
    void reject() override;

private:
    friend class ::DiscoveryDialogTestSeam;

    void buildControls();
    void connectHandlers();
    void fillInterfaceList();
    void resetList();

    void onDiscoverClicked();
    void onAutoDiscoveryTimer();
    void onAnswerReceived(const QByteArray &data, const QString &peerIP);
    void onListenWindowTimer();
    void onSelectClicked();
    void onCancelClicked();

    QPushButton *m_discoverButton = nullptr;
    QLabel *m_interfaceLabel = nullptr;
    QComboBox *m_interfaceList = nullptr;
    QPushButton *m_selectButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    DiscoveryListBox *m_answerList = nullptr;
    platform::StableTimer *m_listenWindowTimer = nullptr;  // the listening window
    platform::StableTimer *m_autoDiscoveryTimer = nullptr; // the one automatic discovery

    // The UDP listener; every start replaces it with a new one.
    discovery::DiscoveryService m_discoveryService;
    // The own-address source of the sender filter, asked anew for every answer.
    std::function<QString()> m_localAddressSource;
    std::function<QStringList()> m_listInterfaces;

    QString m_selectedAddress;
};

} // namespace talvoris::ui
