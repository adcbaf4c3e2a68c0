// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// LinkAdapterDialog: "Link Adapter…", a small dialog that makes a COMn entry of the station
// folder a link to a plugged-in adapter's stable name, so the user never needs a terminal.
//
// Responsibilities:
//  - list the adapters plugged in (maker, product, serial, and the COMn that reaches each),
//    following plugging and unplugging while it is up;
//  - on OK make the link for the chosen adapter and port number (MakePortLink: atomic, and
//    only ever in place of a link), then say so through portLinked; a refusal or a failure
//    is shown in the dialog, which stays up;
//  - know nothing of the window that opened it: it touches no port.

#include "serial_ports.h"

#include <QDialog>
#include <QFileSystemWatcher>
#include <QTimer>

class QDialogButtonBox;
class QLabel;
class QSpinBox;
class QTreeWidget;

class LinkAdapterDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LinkAdapterDialog(const QString &stationFolder,
                               const QString &byIdFolder = SerialPorts::systemByIdFolder(),
                               AdapterDetailsLookup details = SerialPorts::systemDetails(),
                               QWidget *parent = nullptr);

    // The port number offered when the dialog opens.
    void setPort(int port);
    int port() const;
    // Chooses the adapter of that stable name in the list; false when it is not there.
    bool chooseAdapter(const QString &name);
    // The stable name of the adapter chosen; empty when none.
    QString chosenAdapter() const;

    // Looks at the by-id folder again now.
    void rescan();
    // The handler of OK.
    void OKClick();

    QTreeWidget *AdapterList = nullptr;
    QSpinBox *PortNumber = nullptr;
    QLabel *Message = nullptr;
    QDialogButtonBox *Buttons = nullptr;

signals:
    // COM<port> now links to `adapterName`.
    void portLinked(int port, const QString &adapterName);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showAdapters(const QList<SerialAdapter> &adapters);
    void updateOK();
    void watchFolders();

    SerialPorts m_ports;
    QList<SerialAdapter> m_shown;
    bool m_scanned = false;
    QFileSystemWatcher m_watcher;
    QTimer m_rescan;
};
