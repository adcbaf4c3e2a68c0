// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial_ports.h"

#include "command_line.h"
#include "port_path.h"
#include "system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The same node, whichever name led to it.
struct NodeId
{
    // An inode number is unique only within its own file system, so a node is known by device and
    // inode together, and the default comparison checks both.
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const NodeId &) const = default;
};

// stat follows links, so a COMn entry, a by-id link and the /dev node behind them all give one id.
// Any failure, a link to nothing included, gives nullopt. Two nullopts compare equal, so a caller
// that matches ids has to know that one side is set.
std::optional<NodeId> nodeOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return NodeId{info.st_dev, info.st_ino};
}

// Follows links as well: a link whose target is gone counts as not there.
bool exists(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

QString portName(int port)
{
    return QStringLiteral("COM%1").arg(port);
}

// The product names of many adapters already begin with the maker's.
QString makerAndProduct(const AdapterDetails &details)
{
    // Maker "FTDI" with product "FT232R USB UART" gives "FTDI FT232R USB UART", while product
    // "FTDI FT232R" stays as it is. With both empty the result is empty, which title() takes as
    // the sign to fall back on the stable name.
    if (details.maker.isEmpty())
        return details.product;
    if (details.product.isEmpty())
        return details.maker;
    if (details.product.startsWith(details.maker, Qt::CaseInsensitive))
        return details.product;
    return details.maker + u' ' + details.product;
}

} // namespace

QString SerialAdapter::title() const
{
    QString text = makerAndProduct(details);
    if (text.isEmpty())
        text = QFileInfo(name).fileName();
    if (!details.serialNumber.isEmpty())
        text += QStringLiteral(", serial ") + details.serialNumber;
    return text;
}

QString SerialPorts::systemByIdFolder()
{
    return QStringLiteral("/dev/serial/by-id");
}

// The function returned keeps no state: it asks Qt for the port list on every call, so it sees an
// adapter plugged in since the last one. Ports are matched by node and not by path, so a device
// given under another name is still found.
AdapterDetailsLookup SerialPorts::systemDetails()
{
    return [](const QString &device) -> std::optional<AdapterDetails> {
        const std::optional<NodeId> wanted = nodeOf(device);
        if (!wanted)
            return std::nullopt;
        const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &info : ports) {
            // `wanted` is known to be set here, so a listed port whose node cannot be read never
            // matches.
            if (nodeOf(info.systemLocation()) != wanted)
                continue;
            AdapterDetails details{info.manufacturer(), info.description(), info.serialNumber()};
            // A port Qt lists without maker, product or serial number is treated like one it does
            // not list at all.
            if (details.maker.isEmpty() && details.product.isEmpty() &&
                details.serialNumber.isEmpty())
                return std::nullopt;
            return details;
        }
        return std::nullopt;
    };
}

// The station folder is made absolute here, so a later change of the working directory does not
// move it. The by-id folder is kept as given. An empty `details` is allowed: adapters() then
// leaves the details blank.
SerialPorts::SerialPorts(const QString &stationFolder, const QString &byIdFolder,
                         AdapterDetailsLookup details)
    : m_stationFolder(QDir(stationFolder).absolutePath())
    , m_byIdFolder(byIdFolder)
    , m_details(std::move(details))
{
}

QList<SerialAdapter> SerialPorts::adapters() const
{
    QList<SerialAdapter> found;
    // The folder is there only while an adapter is plugged in.
    const QDir folder(m_byIdFolder);
    // QDir::System brings in links that lead to device nodes, which QDir::Files alone would leave
    // out.
    const QFileInfoList links =
        folder.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    const QList<PortEntry> ports = entries();
    for (const QFileInfo &link : links) {
        const QString name = link.absoluteFilePath();
        const std::optional<NodeId> node = nodeOf(name);
        // The link leads nowhere, for example because the adapter was pulled out after the folder
        // was read.
        if (!node)
            continue;
        SerialAdapter adapter;
        adapter.name = name;
        adapter.device = link.canonicalFilePath();
        if (m_details) {
            if (const std::optional<AdapterDetails> details = m_details(adapter.device))
                adapter.details = *details;
        }
        // Entries come sorted by port number and the search stops at the first match, so an
        // adapter reached by both COM2 and COM5 is shown as COM2.
        for (const PortEntry &entry : ports) {
            if (!entry.device.isEmpty() && nodeOf(entry.path) == node) {
                adapter.linkedAs = entry.port;
                break;
            }
        }
        found << adapter;
    }
    return found;
}

QList<PortEntry> SerialPorts::entries() const
{
    // No leading zero and nine digits at most: COM0 and COM01 are passed over, and the largest
    // number, 999999999, still fits an int, so toInt() below cannot overflow.
    static const QRegularExpression kEntryName(QStringLiteral("^COM([1-9][0-9]{0,8})$"));
    QList<PortEntry> found;
    // The wildcard is only a first sieve; the expression above decides. QDir::System is needed to
    // list device nodes and links to nothing too.
    const QStringList names =
        QDir(m_stationFolder)
            .entryList(QStringList{QStringLiteral("COM*")},
                       QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = kEntryName.match(name);
        if (!match.hasMatch())
            continue;
        PortEntry entry;
        entry.port = match.captured(1).toInt();
        entry.path = QDir(m_stationFolder).filePath(name);
        const QFileInfo info(entry.path);
        // The two fields are filled independently: a link to nothing has a linkTarget but no
        // device, and listing() reads that pair as "which is missing". A device node standing in
        // the folder itself has a device but no linkTarget.
        if (info.isSymLink())
            entry.linkTarget = info.symLinkTarget();
        if (exists(entry.path))
            entry.device = info.canonicalFilePath();
        found << entry;
    }
    // Sorted by number, since by name COM10 would come before COM2. adapters() relies on this
    // order to pick the lowest port.
    std::sort(found.begin(), found.end(),
              [](const PortEntry &a, const PortEntry &b) { return a.port < b.port; });
    return found;
}

// Tries three answers in turn: "nothing there" when the resolved path is empty or leads nowhere,
// the title of the adapter with the same node, and otherwise the bare device path. Adapters are
// read afresh on every call.
QString SerialPorts::describe(int port) const
{
    const QString head = portName(port) + QStringLiteral(" \u2192 ");
    const QString nothing = head + QStringLiteral("nothing there");
    const PortPath resolved = ResolvePortPath(port, m_stationFolder);
    if (resolved.path.isEmpty() || !exists(resolved.path))
        return nothing;
    const std::optional<NodeId> node = nodeOf(resolved.path);
    for (const SerialAdapter &adapter : adapters()) {
        if (nodeOf(adapter.name) == node)
            return head + adapter.title();
    }
    const QString device = QFileInfo(resolved.path).canonicalFilePath();
    // The canonical path is empty if the device went away after the check above; the resolved path
    // is shown then.
    return head + (device.isEmpty() ? resolved.path : device);
}

// Builds the text from fresh looks at both folders. describe() reads the adapters again for each
// port, so the work grows with ports times adapters.
QString SerialPorts::listing() const
{
    QString text;
    const QList<PortEntry> ports = entries();
    if (ports.isEmpty()) {
        text += QStringLiteral("No COMn entries in %1: port n is /dev/ttyS<n-1>.\n")
                    .arg(m_stationFolder);
    } else {
        text += QStringLiteral("Ports in %1:\n").arg(m_stationFolder);
        for (const PortEntry &entry : ports) {
            QString line = QStringLiteral("  ") + describe(entry.port);
            // Adds, for instance, " (link to /dev/ttyUSB1, which is missing)". Both values go into
            // one arg() call, so a "%2" inside a path is not taken for a place to fill.
            if (!entry.linkTarget.isEmpty())
                line += QStringLiteral(" (link to %1%2)")
                            .arg(entry.linkTarget, entry.device.isEmpty()
                                                       ? QStringLiteral(", which is missing")
                                                       : QString());
            text += line + u'\n';
        }
    }
    const QList<SerialAdapter> plugged = adapters();
    if (plugged.isEmpty()) {
        text += QStringLiteral("No adapters in %1.\n").arg(m_byIdFolder);
        return text;
    }
    text += QStringLiteral("Adapters in %1:\n").arg(m_byIdFolder);
    for (const SerialAdapter &adapter : plugged) {
        text += QStringLiteral("  %1\n").arg(adapter.name);
        auto field = [](const QString &value) {
            return value.isEmpty() ? QStringLiteral("-") : value;
        };
        text += QStringLiteral("    maker %1, product %2, serial %3\n")
                    .arg(field(adapter.details.maker), field(adapter.details.product),
                         field(adapter.details.serialNumber));
        // Port numbers start at 1, which leaves 0 free to mean that no entry reaches the adapter.
        text += QStringLiteral("    device %1, %2\n")
                    .arg(adapter.device, adapter.linkedAs ? QStringLiteral("linked as ") +
                                                                portName(adapter.linkedAs)
                                                          : QStringLiteral("no COMn link"));
    }
    return text;
}

// Works in four steps: look at the entry, make the link under a temporary name, look again,
// rename. The target is not checked, so a link to an adapter that is unplugged can be made as
// well.
QString MakePortLink(const QString &folder, int port, const QString &target)
{
    if (port < 1)
        return QStringLiteral("port %1 names no entry").arg(port);
    const QDir dir(folder);
    const QString entry = dir.absoluteFilePath(portName(port));
    const QByteArray entryBytes = QFile::encodeName(entry);
    struct stat info;
    // lstat looks at the entry itself. stat would follow a good COMn link to its character device
    // and refuse to replace it. When lstat fails, as with no entry yet, the work goes on.
    if (::lstat(entryBytes.constData(), &info) == 0 && !S_ISLNK(info.st_mode))
        return QStringLiteral("%1 is not a link; it is left as it is. Move it away to link "
                              "an adapter as %2.")
            .arg(entry, portName(port));

    const QByteArray targetBytes = QFile::encodeName(target);
    // Only a temporary name already taken leads to another try; every other outcome returns at
    // once.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Gives a name such as ".COM3.0000beef.new": 32 random bits as eight hex digits. The
        // leading dot keeps it from matching COM* in entries(). It lies in the entry's own folder
        // because rename cannot cross file systems.
        const QString temporary = dir.absoluteFilePath(
            QStringLiteral(".%1.%2.new")
                .arg(portName(port))
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        const QByteArray temporaryBytes = QFile::encodeName(temporary);
        // symlink never overwrites: whatever already has the name, even a link to nothing, gives
        // EEXIST.
        if (::symlink(targetBytes.constData(), temporaryBytes.constData()) != 0) {
            if (errno == EEXIST)
                continue;
            return QStringLiteral("Cannot make a link in %1: %2")
                .arg(dir.absolutePath(), SystemErrorText(errno));
        }
        // Between the look above and this step a file may have taken the entry's name;
        // rename would replace it, so look once more with the new link ready.
        if (::lstat(entryBytes.constData(), &info) == 0 && !S_ISLNK(info.st_mode)) {
            ::unlink(temporaryBytes.constData());
            return QStringLiteral("%1 is not a link; it is left as it is.").arg(entry);
        }
        if (::rename(temporaryBytes.constData(), entryBytes.constData()) != 0) {
            // Kept before unlink, which may set errno itself.
            const int err = errno;
            ::unlink(temporaryBytes.constData());
            return QStringLiteral("Cannot link %1: %2").arg(entry, SystemErrorText(err));
        }
        return {};
    }
    return QStringLiteral("Cannot make a link in %1: no free temporary name")
        .arg(dir.absolutePath());
}

// Has to be made before the command line is parsed, or the parser will not know the option. Only a
// reference is kept, so `commandLine` must outlive this object.
PortListOption::PortListOption(CommandLine &commandLine)
    : m_commandLine(commandLine)
    , m_name(QStringLiteral("list-ports"))
{
    m_commandLine.parser().addOption(QCommandLineOption(
        m_name, QStringLiteral("List the station folder's COMn ports and the serial adapters "
                               "plugged in, then exit.")));
}

std::optional<int> PortListOption::run() const
{
    if (!m_commandLine.parser().isSet(m_name))
        return std::nullopt;
    // The station folder is the working directory at this moment, so a program that changes into
    // its station folder must do so before calling run().
    const SerialPorts ports(QDir::currentPath());
    const QByteArray text = ports.listing().toUtf8();
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    // Flushed here so that the listing is out however the program then exits.
    std::fflush(stdout);
    return 0;
}
