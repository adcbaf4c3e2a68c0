// SPDX-License-Identifier: GPL-3.0-or-later
// StationIni takes whatever stands in Dulcavel.ini: written by hand, by an older version, cut
// short. The promises: a file read and written back unchanged is the same bytes; a value set
// reads back from the file as it was set; and every other key of every section keeps its
// value, so one part's change never costs another part its setting.
// The input is the file's bytes, then after a NUL byte the section, key and value to set,
// each ended by a NUL. Real files in a temporary folder, as the monitor reads them.

#include "contract.h"
#include "station_ini.h"
#include "test_files.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

QTemporaryDir &folder()
{
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/zentrova-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/zentrova-fuzz-XXXXXX"));
    return dir;
}

// Every section the file names, by the plainest reading: a line that is "[name]" once its
// blanks are gone. With the section before the first header.
QSet<QString> sectionNames(const QByteArray &text)
{
    QSet<QString> names{QString()};
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[') && line.endsWith(']') && line.size() >= 2)
            names << QString::fromUtf8(line.mid(1, line.size() - 2).trimmed());
    }
    return names;
}

// A name a caller could give: one line, no blanks at its ends; a key without an equals sign
// that does not open like a comment or a section.
bool usableName(const QString &name, bool key)
{
    if (name != name.trimmed() || name.contains(QLatin1Char('\n')) ||
        name.contains(QLatin1Char('\r')))
        return false;
    if (!key)
        return !name.contains(QLatin1Char(']'));
    return !name.isEmpty() && !name.contains(QLatin1Char('=')) &&
           !name.startsWith(QLatin1Char(';')) && !name.startsWith(QLatin1Char('#')) &&
           !name.startsWith(QLatin1Char('['));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ExactBytes input(data, size);
    const QByteArray bytes = input.bytes();
    const QList<QByteArray> parts = bytes.split('\0');
    const QByteArray file = parts.value(0).left(kStationIniReadLimit);
    QString section = parts.size() > 1 ? QString::fromUtf8(parts[1]) : QStringLiteral("Sound");
    QString key = parts.size() > 2 ? QString::fromUtf8(parts[2]) : QStringLiteral("Device");
    const QString value = parts.size() > 3 ? QString::fromUtf8(parts[3]) : QStringLiteral("hw:1");
    if (!usableName(section, false))
        section = QStringLiteral("Sound");
    if (!usableName(key, true))
        key = QStringLiteral("Device");

    const QString path = folder().filePath(kStationIniFileName);
    if (!writeFile(path, file))
        return 0;
    QString error;
    StationIni ini = StationIni::read(path, &error);
    CONTRACT(error.isEmpty(), bytes);
    CONTRACT(ini.text() == file, bytes);

    QHash<QString, QHash<QString, QString>> before;
    const QSet<QString> names = sectionNames(file) << section;
    for (const QString &name : names)
        before.insert(name, ini.section(name));

    ini.setValue(section, key, value);
    CONTRACT(ini.write(path).isEmpty(), bytes);
    const StationIni again = StationIni::read(path, &error);
    CONTRACT(error.isEmpty(), bytes);
    CONTRACT(again.value(section, key) == value, bytes);
    for (const QString &name : names) {
        QHash<QString, QString> expected = before.value(name);
        if (name == section)
            expected.insert(key, value);
        CONTRACT(again.section(name) == expected, bytes);
    }
    return 0;
}
