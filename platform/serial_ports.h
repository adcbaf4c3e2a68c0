// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SerialPorts: which serial adapters are plugged in and which COMn entry of a station
// folder stands for which of them, for showing and for making links; never for I/O, which
// stays with TQCCom32.
//
// Responsibilities:
//  - list the adapters by their stable names (the links in the by-id folder, normally
//    /dev/serial/by-id), each with the device it reaches and its maker, product and serial
//    number as the system's serial port list gives them;
//  - list the station folder's COMn entries with what each points at;
//  - tell which COMn reaches which adapter: the same device and inode behind both names,
//    whatever path each link takes;
//  - say in one line what a port number stands for ("COM1 → FTDI FT232R USB UART, serial
//    A1234567", "COM3 → nothing there", "COM2 → /dev/ttyS1");
//  - make a COMn link to an adapter atomically, replacing only a link, never a file.
// The by-id folder and the source of the makers' details are given by the caller, so a test
// can stand pseudo-terminals in for adapters.

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class CommandLine;
class QCommandLineOption;

// What the system knows of an adapter besides its name.
struct AdapterDetails
{
    QString maker;
    QString product;
    QString serialNumber;
};

// Details for a device path, or nullopt when the system has none (a pseudo-terminal).
using AdapterDetailsLookup = std::function<std::optional<AdapterDetails>(const QString &device)>;

struct SerialAdapter
{
    QString name;   // the stable name: its path in the by-id folder
    QString device; // the device it reaches (/dev/ttyUSB0)
    AdapterDetails details;
    int linkedAs = 0; // the COMn of the station folder that reaches it; 0 when none does

    // "FTDI FT232R USB UART, serial A1234567"; the stable name's last part without details.
    QString title() const;
};

struct PortEntry
{
    int port = 0;
    QString path;       // <folder>/COM<port>
    QString linkTarget; // as the link says; empty when the entry is no link
    QString device;     // the device reached, links followed; empty when nothing is there
};

class SerialPorts
{
public:
    static QString systemByIdFolder();
    // The details the system's serial port list gives (Qt's QSerialPortInfo).
    static AdapterDetailsLookup systemDetails();

    explicit SerialPorts(const QString &stationFolder,
                         const QString &byIdFolder = systemByIdFolder(),
                         AdapterDetailsLookup details = systemDetails());

    QString stationFolder() const { return m_stationFolder; }
    QString byIdFolder() const { return m_byIdFolder; }

    // The adapters plugged in now, by stable name; a link to nothing is not one.
    QList<SerialAdapter> adapters() const;
    // Every COMn entry of the station folder, by port number.
    QList<PortEntry> entries() const;
    // What port n stands for, in one line for showing beside the port's number.
    QString describe(int port) const;
    // The whole picture for a terminal: the entries, then the adapters.
    QString listing() const;

private:
    QString m_stationFolder;
    QString m_byIdFolder;
    AdapterDetailsLookup m_details;
};

// Makes <folder>/COM<port> a link to `target` in one step: a link made under a temporary
// name takes the entry's name, so a program opening the port finds the old link or the
// new one, never none. Refuses (with the reason) when the entry is anything but a link.
// Returns an empty text on success.
QString MakePortLink(const QString &folder, int port, const QString &target);

// "--list-ports" for a program: registered on `commandLine` when made; after parsing, run()
// prints the listing of the station folder to stdout and gives the exit status, or nullopt
// when the option was not given.
class PortListOption
{
public:
    explicit PortListOption(CommandLine &commandLine);
    std::optional<int> run() const;

private:
    CommandLine &m_commandLine;
    QString m_name;
};
