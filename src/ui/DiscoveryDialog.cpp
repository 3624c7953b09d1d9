#include "ui/DiscoveryDialog.h"

#include "app/AppPaths.h"
#include "discovery/DiscoveryReply.h"
#include "platform/ErrorBox.h"
#include "platform/StableTimer.h"
#include "ui/Style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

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

DiscoveryDialog::DiscoveryDialog(QWidget *owner, DiscoveryEnvironment environment)
    : QDialog(owner), IdUDPServer1(environment.requestDestination),
      IdIPWatch1(std::move(environment.localIP)),
      m_listInterfaces(std::move(environment.listInterfaces))
{
    buildControls();
    connectGuarded(ButtonDiscover, &QPushButton::clicked, this,
                   &DiscoveryDialog::ButtonDiscoverClick);
    connectGuarded(ButtonSelect, &QPushButton::clicked, this, &DiscoveryDialog::ButtonSelectClick);
    connectGuarded(Cancel, &QPushButton::clicked, this, &DiscoveryDialog::CancelClick);
    connectGuarded(Timer1, &QTimer::timeout, this, &DiscoveryDialog::Timer1Timer);
    connectGuarded(Timer_autoDiscovery, &QTimer::timeout, this,
                   &DiscoveryDialog::Timer_autoDiscoveryTimer);
    FormCreate();
}

// Destroying the dialog destroys the listener with it: no socket outlives it.
DiscoveryDialog::~DiscoveryDialog() = default;

void DiscoveryDialog::buildControls()
{
    setObjectName(QStringLiteral("FormDiscovery"));
    setWindowTitle(QStringLiteral("Discovery"));
    Style::apply(this);

    ButtonDiscover = new QPushButton(QStringLiteral("Discover..."), this);
    ButtonDiscover->setObjectName(QStringLiteral("ButtonDiscover"));
    ButtonDiscover->setAutoDefault(false);
    Label_YourIP = new QLabel(QStringLiteral("Network interface:"), this);
    Label_YourIP->setObjectName(QStringLiteral("Label_YourIP"));
    ComboBox_NetworkInterfaces = new QComboBox(this);
    ComboBox_NetworkInterfaces->setObjectName(QStringLiteral("ComboBox_NetworkInterfaces"));
    ComboBox_NetworkInterfaces->setMinimumWidth(170);
    ButtonSelect = new QPushButton(QStringLiteral("Select"), this);
    ButtonSelect->setObjectName(QStringLiteral("ButtonSelect"));
    ButtonSelect->setAutoDefault(false);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel->setObjectName(QStringLiteral("Cancel"));
    Cancel->setAutoDefault(false);
    ListBox1 = new DiscoveryListBox(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));

    // One row along the top: "Discover...", the chooser with its label above
    // it, and "Select" and "Cancel" kept at the right edge; the list takes the
    // rest and follows every edge when the window is resized.
    auto *chooser = new QVBoxLayout;
    chooser->setSpacing(2);
    chooser->addWidget(Label_YourIP);
    chooser->addWidget(ComboBox_NetworkInterfaces);
    auto *top = new QHBoxLayout;
    top->addWidget(ButtonDiscover, 0, Qt::AlignBottom);
    top->addSpacing(8);
    top->addLayout(chooser);
    top->addStretch(1);
    top->addWidget(ButtonSelect, 0, Qt::AlignBottom);
    top->addWidget(Cancel, 0, Qt::AlignBottom);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(top);
    layout->addWidget(ListBox1, 1);

    resize(755, 239);

    Timer1 = new StableTimer(this, 1000, false);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Counts from the dialog's creation: the automatic discovery one second later.
    Timer_autoDiscovery = new StableTimer(this, 1000, true);
    Timer_autoDiscovery->setObjectName(QStringLiteral("Timer_autoDiscovery"));
}

void DiscoveryDialog::resetList()
{
    ListBox1->clearItems();
    ListBox1->addItem(QStringLiteral("IP"));
    ListBox1->addItem(QStringLiteral("Host name"));
    ListBox1->addItem(QStringLiteral("MAC address"));
    ListBox1->addItem(QStringLiteral("Extra info"));
}

void DiscoveryDialog::FormCreate()
{
    IdUDPServer1.setAnswerHandler([this](const QByteArray &data, const QString &peerIP) {
        IdUDPServer1UDPRead(data, peerIP);
    });
    resetList();
    ComboBox_NetworkInterfaces->addItems(m_listInterfaces());
    ComboBox_NetworkInterfaces->setCurrentIndex(ComboBox_NetworkInterfaces->count() > 1 ? 1 : 0);
}

void DiscoveryDialog::ButtonDiscoverClick()
{
    resetList();
    const int index = ComboBox_NetworkInterfaces->currentIndex();
    const QString choice =
        index > 0 ? ComboBox_NetworkInterfaces->itemText(index) : AllInterfacesChoice;
    // A failure is not caught here: the standard error box shows it, and the
    // listening window is not started.
    IdUDPServer1.startDiscovery(choice);
    Timer1->start(); // afresh, also when it still runs for an earlier start
}

void DiscoveryDialog::Timer_autoDiscoveryTimer()
{
    Timer_autoDiscovery->setEnabled(false);
    ButtonDiscoverClick();
}

void DiscoveryDialog::IdUDPServer1UDPRead(const QByteArray &data, const QString &peerIP)
{
    if (ListBox1->count() / DiscoveryListBox::Columns > MaxAnswerRows)
        return; // the header row and MaxAnswerRows answers are there
    const DiscoveryReply reply = decodeDiscoveryReply(data);
    if (isOwnAnswer(peerIP, IdIPWatch1()))
        return;
    ListBox1->addItem(peerIP);
    ListBox1->addItem(reply.hostName);
    ListBox1->addItem(reply.macAddress);
    ListBox1->addItem(reply.extraInfo);
}

void DiscoveryDialog::Timer1Timer()
{
    Timer1->setEnabled(false);
    IdUDPServer1.stopListening();
}

void DiscoveryDialog::ButtonSelectClick()
{
    const int row = ListBox1->selectedIndex() / DiscoveryListBox::Columns;
    if (row <= 0)
        return; // nothing selected, or the header row
    SelectedAddress = ListBox1->itemText(row * DiscoveryListBox::Columns);
    Settings::writeText(Settings::Section, Settings::HostIpKey, SelectedAddress);
    done(ResultOk);
}

void DiscoveryDialog::CancelClick()
{
    done(ResultCancel);
}

void DiscoveryDialog::reject()
{
    done(ResultCancel);
}
