// SPDX-License-Identifier: GPL-3.0-or-later
#include "link_adapter_dialog.h"

#include "fonts.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A link may name any COMn; the programs' lists stop at COM4, their command lines at 256.
constexpr int kLastPort = 256;
// The by-id folder comes and goes with the first and last adapter, which a watcher of the
// folder itself cannot see; a look once a second catches that too.
constexpr int kRescanMs = 1000;

// The values index the header labels set in the constructor, and the loops in showAdapters run
// from MakerColumn to LinkColumn, so a new column needs a matching label and a place between these
// two.
enum Column
{
    MakerColumn,
    ProductColumn,
    SerialColumn,
    LinkColumn,
};

// Compared position by position, so the same adapters in another order count as a change. A new
// COM link alone counts too, through linkedAs.
bool sameAdapters(const QList<SerialAdapter> &a, const QList<SerialAdapter> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].linkedAs != b[i].linkedAs ||
            a[i].details.serialNumber != b[i].details.serialNumber)
            return false;
    }
    return true;
}

} // namespace

LinkAdapterDialog::LinkAdapterDialog(const QString &stationFolder, const QString &byIdFolder,
                                     AdapterDetailsLookup details, QWidget *parent)
    : QDialog(parent)
    , m_ports(stationFolder, byIdFolder, std::move(details))
{
    setWindowTitle(QStringLiteral("Link Adapter"));
    setFont(uiFont(11));

    auto *intro = new QLabel(QStringLiteral("Serial adapters plugged in:"), this);
    AdapterList = new QTreeWidget(this);
    AdapterList->setRootIsDecorated(false);
    AdapterList->setUniformRowHeights(true);
    AdapterList->setHeaderLabels({QStringLiteral("Maker"), QStringLiteral("Product"),
                                  QStringLiteral("Serial"), QStringLiteral("Linked as")});
    AdapterList->setAccessibleName(QStringLiteral("Serial adapters"));
    // The last section would otherwise take spare width as well; this way Product alone stretches,
    // and showAdapters fits the other columns to their text.
    AdapterList->header()->setStretchLastSection(false);
    AdapterList->header()->setSectionResizeMode(ProductColumn, QHeaderView::Stretch);
    AdapterList->setMinimumSize(420, 110);
    intro->setBuddy(AdapterList);

    auto *portLabel = new QLabel(QStringLiteral("Link as &port COM"), this);
    PortNumber = new QSpinBox(this);
    PortNumber->setRange(1, kLastPort);
    PortNumber->setAccessibleName(QStringLiteral("Port number"));
    portLabel->setBuddy(PortNumber);
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(portLabel);
    portRow->addWidget(PortNumber);
    portRow->addStretch(1);

    Message = new QLabel(this);
    Message->setWordWrap(true);
    Message->setTextFormat(Qt::PlainText);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(AdapterList, 1);
    layout->addLayout(portRow);
    layout->addWidget(Message);
    layout->addWidget(Buttons);

    // OK goes to OKClick and not straight to accept(), so pressing it closes the dialog only once
    // the link is made. A double click on a row takes the same path.
    connect(Buttons, &QDialogButtonBox::accepted, this, &LinkAdapterDialog::OKClick);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(AdapterList, &QTreeWidget::itemSelectionChanged, this, &LinkAdapterDialog::updateOK);
    connect(AdapterList, &QTreeWidget::itemDoubleClicked, this, &LinkAdapterDialog::OKClick);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &LinkAdapterDialog::rescan);
    m_rescan.setInterval(kRescanMs);
    connect(&m_rescan, &QTimer::timeout, this, &LinkAdapterDialog::rescan);

    // Room for a few adapters and the longest message, no more: the list scrolls.
    resize(460, 250);
    // m_scanned is still false here, so this first look fills the list even when no adapter is
    // found, which sets the notice and disables OK.
    rescan();
}

void LinkAdapterDialog::setPort(int port)
{
    // The spin box brings a number outside its range to the nearest end: 300 becomes 256 and 0
    // becomes 1.
    PortNumber->setValue(port);
}

int LinkAdapterDialog::port() const
{
    return PortNumber->value();
}

// Row i of the list and m_shown[i] describe the same adapter. showAdapters keeps the two in step,
// and this lookup and chosenAdapter both depend on it.
bool LinkAdapterDialog::chooseAdapter(const QString &name)
{
    for (int row = 0; row < AdapterList->topLevelItemCount(); ++row) {
        if (m_shown.value(row).name == name) {
            AdapterList->setCurrentItem(AdapterList->topLevelItem(row));
            return true;
        }
    }
    return false;
}

QString LinkAdapterDialog::chosenAdapter() const
{
    QTreeWidgetItem *item = AdapterList->currentItem();
    // An item can stay current after it has been deselected, so being current does not by itself
    // make it the choice.
    if (!item || !item->isSelected())
        return {};
    return m_shown.value(AdapterList->indexOfTopLevelItem(item)).name;
}

// Runs from the constructor, the timer, the folder watcher and showEvent. The list is rebuilt only
// on a difference, so a look that finds nothing new leaves selection and scrolling alone.
void LinkAdapterDialog::rescan()
{
    watchFolders();
    const QList<SerialAdapter> adapters = m_ports.adapters();
    if (m_scanned && sameAdapters(adapters, m_shown))
        return;
    m_scanned = true;
    showAdapters(adapters);
}

void LinkAdapterDialog::watchFolders()
{
    const QString folder = m_ports.byIdFolder();
    // QFileSystemWatcher drops a folder that is deleted, so the folder is added again once a later
    // scan finds it back.
    if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir())
        m_watcher.addPath(folder);
}

void LinkAdapterDialog::showAdapters(const QList<SerialAdapter> &adapters)
{
    // Read before m_shown is replaced and the list cleared, because the name is found through
    // both.
    const QString chosen = chosenAdapter();
    m_shown = adapters;
    AdapterList->clear();
    for (const SerialAdapter &adapter : adapters) {
        auto *item = new QTreeWidgetItem(AdapterList);
        // With neither maker nor product known, the Product column shows the last part of the
        // stable name, so the row is not blank.
        const bool known = !adapter.details.maker.isEmpty() || !adapter.details.product.isEmpty();
        item->setText(MakerColumn, adapter.details.maker);
        item->setText(ProductColumn,
                      known ? adapter.details.product : QFileInfo(adapter.name).fileName());
        item->setText(SerialColumn, adapter.details.serialNumber);
        // A linkedAs of 0 means no link and leaves the cell empty; 3 gives "COM3".
        item->setText(LinkColumn,
                      adapter.linkedAs ? QStringLiteral("COM%1").arg(adapter.linkedAs) : QString());
        const QString tip = adapter.name + QStringLiteral("\n") + adapter.device;
        for (int column = MakerColumn; column <= LinkColumn; ++column)
            item->setToolTip(column, tip);
    }
    for (int column = MakerColumn; column <= LinkColumn; ++column)
        if (column != ProductColumn)
            AdapterList->resizeColumnToContents(column);
    // A chosen adapter that has gone is not replaced by another, even when just one remains. A
    // lone adapter is picked only if nothing was chosen before.
    if (!chosen.isEmpty())
        chooseAdapter(chosen);
    else if (adapters.size() == 1)
        AdapterList->setCurrentItem(AdapterList->topLevelItem(0));
    // The notice is recognised by its opening words, so an error left by OKClick survives a
    // rebuild while adapters are present.
    if (adapters.isEmpty())
        Message->setText(QStringLiteral("No serial adapter is plugged in: %1 is empty or missing.")
                             .arg(m_ports.byIdFolder()));
    else if (Message->text().startsWith(QStringLiteral("No serial adapter")))
        Message->clear();
    // Called directly because a list that was empty and stays empty changes no selection and sends
    // no signal.
    updateOK();
}

void LinkAdapterDialog::updateOK()
{
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(!chosenAdapter().isEmpty());
}

void LinkAdapterDialog::OKClick()
{
    const QString adapter = chosenAdapter();
    if (adapter.isEmpty())
        return;
    const int number = port();
    // An empty result means the link was made; any other text is the reason it was not, and the
    // choice stays as it was for another try.
    const QString error = MakePortLink(m_ports.stationFolder(), number, adapter);
    if (!error.isEmpty()) {
        Message->setText(error);
        return;
    }
    Message->clear();
    // Reads the adapters again so that the list shows the new link. The name emitted next is a
    // copy taken before this rebuild.
    showAdapters(m_ports.adapters());
    emit portLinked(number, adapter);
    accept();
}

void LinkAdapterDialog::showEvent(QShowEvent *event)
{
    // The list is brought up to date before the dialog appears. The timer runs only while it is
    // visible, though the folder watcher can still call rescan when it is hidden.
    rescan();
    m_rescan.start();
    QDialog::showEvent(event);
}

void LinkAdapterDialog::hideEvent(QHideEvent *event)
{
    m_rescan.stop();
    QDialog::hideEvent(event);
}
