#include "ui/DiscoveryDialog.h"

#include "discovery/DiscoveryProtocol.h"
#include "discovery/DiscoveryReply.h"
#include "platform/ErrorBox.h"
#include "platform/StableTimer.h"
#include "station/Station.h"
#include "ui/Placement.h"
#include "ui/Style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace talvoris::ui {

// --- DiscoveryListBox --------------------------------------------------------

DiscoveryListBox::DiscoveryListBox(QWidget *parent) : QTableWidget(0, Columns, parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(false);
}

void DiscoveryListBox::clearItems()
{
    clearContents();
    setRowCount(0);
    m_count = 0;
}

void DiscoveryListBox::addItem(const QString &text)
{
    const int row = m_count / Columns;
    if (row >= rowCount())
        setRowCount(row + 1);
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // Long host names and extra texts are cut in the cell. A tool tip would
    // render markup, and these texts come from the network: escape them.
    item->setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    setItem(row, m_count % Columns, item);
    ++m_count;
}

QString DiscoveryListBox::itemText(int index) const
{
    if (index < 0 || index >= m_count)
        return {};
    const QTableWidgetItem *cell = item(index / Columns, index % Columns);
    return cell ? cell->text() : QString();
}

int DiscoveryListBox::selectedIndex() const
{
    const QList<QTableWidgetItem *> selected = selectedItems();
    if (selected.isEmpty())
        return -1;
    return selected.front()->row() * Columns + selected.front()->column();
}

void DiscoveryListBox::setSelectedIndex(int index)
{
    clearSelection();
    if (index < 0 || index >= m_count)
        return;
    setCurrentCell(index / Columns, index % Columns, QItemSelectionModel::ClearAndSelect);
}

// --- DiscoveryDialog ----------------------------------------------------------

DiscoveryDialog::DiscoveryDialog(QWidget *owner, discovery::DiscoveryEnvironment environment)
    : QDialog(owner), m_discoveryService(environment.requestDestination),
      m_localAddressSource(std::move(environment.localIP)),
      m_listInterfaces(std::move(environment.listInterfaces))
{
    buildControls();
    connectHandlers();
    resetList();
    fillInterfaceList();
}

// Destroying the dialog destroys the listener with it: no socket outlives it.
DiscoveryDialog::~DiscoveryDialog() = default;

void DiscoveryDialog::buildControls()
{
    setObjectName(QStringLiteral("DiscoveryDialog"));
    setWindowTitle(QStringLiteral("Discovery"));
    Style::apply(this);

    m_discoverButton =
        named(new QPushButton(QStringLiteral("Discover..."), this), "discoverButton");
    m_discoverButton->setAutoDefault(false);
    m_interfaceLabel =
        named(new QLabel(QStringLiteral("Network interface:"), this), "interfaceLabel");
    m_interfaceList = named(new QComboBox(this), "interfaceList");
    m_interfaceList->setMinimumWidth(170);
    m_selectButton = named(new QPushButton(QStringLiteral("Select"), this), "selectButton");
    m_selectButton->setAutoDefault(false);
    m_cancelButton = named(new QPushButton(QStringLiteral("Cancel"), this), "cancelButton");
    m_cancelButton->setAutoDefault(false);
    m_answerList = named(new DiscoveryListBox(this), "answerList");

    // One row along the top: "Discover...", the chooser with its label above
    // it, and "Select" and "Cancel" kept at the right edge; the list takes the
    // rest and follows every edge when the window is resized.
    auto *chooser = new QVBoxLayout;
    chooser->setSpacing(2);
    chooser->addWidget(m_interfaceLabel);
    chooser->addWidget(m_interfaceList);
    auto *top = new QHBoxLayout;
    top->addWidget(m_discoverButton, 0, Qt::AlignBottom);
    top->addSpacing(8);
    top->addLayout(chooser);
    top->addStretch(1);
    top->addWidget(m_selectButton, 0, Qt::AlignBottom);
    top->addWidget(m_cancelButton, 0, Qt::AlignBottom);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(top);
    layout->addWidget(m_answerList, 1);

    resize(755, 239);

    m_listenWindowTimer = named(
        new platform::StableTimer(this, discovery::DiscoveryProtocol::ListeningWindowMs, false),
        "listenWindowTimer");
    // Counts from the dialog's creation: the automatic discovery one second later.
    m_autoDiscoveryTimer = named(new platform::StableTimer(this, 1000, true), "autoDiscoveryTimer");
}

void DiscoveryDialog::connectHandlers()
{
    platform::connectGuarded(m_discoverButton, &QPushButton::clicked, this,
                             &DiscoveryDialog::onDiscoverClicked);
    platform::connectGuarded(m_selectButton, &QPushButton::clicked, this,
                             &DiscoveryDialog::onSelectClicked);
    platform::connectGuarded(m_cancelButton, &QPushButton::clicked, this,
                             &DiscoveryDialog::onCancelClicked);
    platform::connectGuarded(m_listenWindowTimer, &QTimer::timeout, this,
                             &DiscoveryDialog::onListenWindowTimer);
    platform::connectGuarded(m_autoDiscoveryTimer, &QTimer::timeout, this,
                             &DiscoveryDialog::onAutoDiscoveryTimer);
    m_discoveryService.setAnswerHandler(
        [this](const QByteArray &data, const QString &peerIP) { onAnswerReceived(data, peerIP); });
}

void DiscoveryDialog::resetList()
{
    m_answerList->clearItems();
    m_answerList->addItem(QStringLiteral("IP"));
    m_answerList->addItem(QStringLiteral("Host name"));
    m_answerList->addItem(QStringLiteral("MAC address"));
    m_answerList->addItem(QStringLiteral("Extra info"));
}

void DiscoveryDialog::fillInterfaceList()
{
    m_interfaceList->addItems(m_listInterfaces());
    m_interfaceList->setCurrentIndex(m_interfaceList->count() > 1 ? 1 : 0);
}

void DiscoveryDialog::onDiscoverClicked()
{
    resetList();
    const int index = m_interfaceList->currentIndex();
    const QString choice =
        index > 0 ? m_interfaceList->itemText(index) : discovery::AllInterfacesChoice;
    // A failure is not caught here: the standard error box shows it, and the
    // listening window is not started.
    m_discoveryService.startDiscovery(choice);
    m_listenWindowTimer->start(); // afresh, also when it still runs for an earlier start
}

void DiscoveryDialog::onAutoDiscoveryTimer()
{
    m_autoDiscoveryTimer->setEnabled(false);
    onDiscoverClicked();
}

void DiscoveryDialog::onAnswerReceived(const QByteArray &data, const QString &peerIP)
{
    if (m_answerList->count() / DiscoveryListBox::Columns > MaxAnswerRows)
        return; // the header row and MaxAnswerRows answers are there
    const discovery::DiscoveryReply reply = discovery::decodeDiscoveryReply(data);
    if (discovery::isOwnAnswer(peerIP, m_localAddressSource()))
        return;
    m_answerList->addItem(peerIP);
    m_answerList->addItem(reply.hostName);
    m_answerList->addItem(reply.macAddress);
    m_answerList->addItem(reply.extraInfo);
}

void DiscoveryDialog::onListenWindowTimer()
{
    m_listenWindowTimer->setEnabled(false);
    m_discoveryService.stopListening();
}

void DiscoveryDialog::onSelectClicked()
{
    const int row = m_answerList->selectedIndex() / DiscoveryListBox::Columns;
    if (row <= 0)
        return; // nothing selected, or the header row
    const QString address = m_answerList->itemText(row * DiscoveryListBox::Columns);
    // An answer's sender is not vouched for (an IPv6 sender, say, would need
    // its brackets): what cannot be a device address is not chosen, and the
    // dialog stays open for another row. The dialog writes no file: the
    // station stores the choice, in the service's process when the window is
    // attached to one, so that the settings file has one writer.
    if (const QString refusal = station::Station::deviceAddressRefusal(address);
        !refusal.isEmpty()) {
        platform_widgets::ErrorBox::show(
            QStringLiteral("%1 cannot be the device's address: %2")
                .arg(address.left(station::Station::deviceAddressMaxLength()), refusal));
        return;
    }
    m_selectedAddress = address;
    done(QDialog::Accepted);
}

void DiscoveryDialog::onCancelClicked()
{
    done(CancelledResult);
}

void DiscoveryDialog::reject()
{
    done(CancelledResult);
}

} // namespace talvoris::ui
