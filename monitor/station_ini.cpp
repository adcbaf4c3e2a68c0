// SPDX-License-Identifier: GPL-3.0-or-later
#include "station_ini.h"

#include "safe_file.h"

#include <QStringDecoder>

#include <cerrno>

namespace {

// Edits an ini file while keeping the lines it does not understand. read() splits the file into
// raw byte lines, entries() parses them anew for every lookup, setValue() rewrites or inserts a
// line, and text() joins them again for write(). Stored lines have no '\n' but keep their '\r', so
// mixed line ends survive. A failed read leaves its reason in m_unread, which makes write()
// refuse.
const QByteArray kByteOrderMark("\xef\xbb\xbf");

// A byte-order mark inside a value is the value's: only the file's own first one is not.
QString decoded(const QByteArray &bytes)
{
    // Without ConvertInitialBom the decoder would drop a mark at the start of the bytes, even when
    // they are a value.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8(bytes);
}

QString withFullStop(const QString &reason)
{
    return reason.endsWith(QLatin1Char('.')) ? reason : reason + QLatin1Char('.');
}

QByteArray withoutCarriageReturn(const QByteArray &line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

QString unquoted(const QByteArray &value)
{
    // Both quotes are needed, and the size test stops a lone quote from counting as both. Other
    // text is taken literally, so a bare C:\new keeps its backslash.
    if (value.size() < 2 || !value.startsWith('"') || !value.endsWith('"'))
        return decoded(value);
    QByteArray out;
    const QByteArray inner = value.mid(1, value.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        char c = inner.at(i);
        // A backslash that ends the inner text has nothing to escape and stays. An unknown escape
        // gives the character itself: \q becomes q.
        if (c == '\\' && i + 1 < inner.size()) {
            c = inner.at(++i);
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
        out += c;
    }
    return decoded(out);
}

// A value as its line holds it: quoted only where the bare text would not read back.
QByteArray quotedIfNeeded(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    // Blanks at the ends need quotes because parseLine() trims them, and a leading quote could be
    // taken for quoting. Backslashes and inner tabs read back as they are, so they alone do not
    // force quotes. An empty value stays bare.
    const bool bare = bytes == bytes.trimmed() && !bytes.startsWith('"') && !bytes.contains('\n') &&
                      !bytes.contains('\r');
    if (bare)
        return bytes;
    // These escapes are the ones unquoted() undoes: a blank followed by a"b is written as " a\"b".
    QByteArray out("\"");
    for (const char c : bytes) {
        switch (c) {
        case '"':
        case '\\':
            out += '\\';
            out += c;
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + '"';
}

enum class LineKind
{
    // Blank lines, comments, and text without an equals sign or without a name before it; kept in
    // the file but never an entry.
    Other,
    Section,
    Key,
};

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    QString name; // the section's, or the key's
    QString value;
};

// The line is a copy, so removing the mark leaves the stored line whole. Only the first line can
// carry the file's mark.
ParsedLine parseLine(QByteArray line, bool first)
{
    if (first && line.startsWith(kByteOrderMark))
        line.remove(0, 3);
    const QByteArray text = withoutCarriageReturn(line).trimmed();
    ParsedLine parsed;
    if (text.isEmpty() || text.startsWith(';') || text.startsWith('#'))
        return parsed;
    if (text.startsWith('[') && text.endsWith(']')) {
        parsed.kind = LineKind::Section;
        parsed.name = decoded(text.mid(1, text.size() - 2).trimmed());
        return parsed;
    }
    // The first equals sign divides: a = b=c gives key a and value b=c. A semicolon later in the
    // line belongs to the value, not to a comment.
    const qsizetype equals = text.indexOf('=');
    if (equals <= 0)
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = decoded(text.left(equals).trimmed());
    parsed.value = unquoted(text.mid(equals + 1).trimmed());
    return parsed;
}

} // namespace

StationIni StationIni::read(const QString &path, QString *error)
{
    StationIni ini;
    if (error)
        error->clear();
    QByteArray data;
    if (const FileFault fault = ReadRegularFile(path, kStationIniReadLimit, data)) {
        // A file that does not exist counts as an empty one, with no error, so a later write can
        // create it.
        if (fault.kind == FileFault::Kind::System && fault.error == ENOENT)
            return ini;
        ini.m_unread = fault.describe();
        if (error)
            *error = withFullStop(QStringLiteral("Cannot read %1: %2").arg(path, ini.m_unread));
        return ini;
    }
    // split() would make one empty line of no data, and a new file would then begin with a blank
    // line.
    if (data.isEmpty())
        return ini;
    ini.m_endsWithLineEnd = data.endsWith('\n');
    // The last '\n' is remembered apart: "a=1\nb=2\n" gives two lines, not a third empty one, and
    // text() puts it back.
    if (ini.m_endsWithLineEnd)
        data.chop(1);
    ini.m_lines = data.split('\n');
    return ini;
}

QString StationIni::change(const QString &path, const QString &section, const QString &key,
                           const QString &value)
{
    QString error;
    StationIni ini = read(path, &error);
    // An unreadable file ends the change here, before anything is written.
    if (!error.isEmpty())
        return error;
    ini.setValue(section, key, value);
    return ini.write(path);
}

QList<StationIni::Entry> StationIni::entries() const
{
    QList<Entry> found;
    // Keys above the first header belong to the section with the empty name.
    QString current;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const ParsedLine parsed = parseLine(m_lines.at(i), i == 0);
        if (parsed.kind == LineKind::Section)
            current = parsed.name;
        else if (parsed.kind == LineKind::Key)
            found << Entry{i, current, parsed.name, parsed.value};
    }
    return found;
}

QString StationIni::value(const QString &section, const QString &key, const QString &fallback) const
{
    QString result = fallback;
    // No early exit: when a key is given twice the last one counts, which is also the one
    // setValue() edits. A key with an empty value gives that, not the fallback.
    for (const Entry &entry : entries())
        if (entry.section == section && entry.key == key)
            result = entry.value;
    return result;
}

QHash<QString, QString> StationIni::section(const QString &name) const
{
    QHash<QString, QString> values;
    for (const Entry &entry : entries())
        if (entry.section == name)
            values.insert(entry.key, entry.value);
    return values;
}

QByteArray StationIni::lineEnd() const
{
    // The first line decides for new lines; an empty file gets "\n".
    return !m_lines.isEmpty() && m_lines.first().endsWith('\r') ? QByteArrayLiteral("\r\n")
                                                                : QByteArrayLiteral("\n");
}

void StationIni::setValue(const QString &section, const QString &key, const QString &value)
{
    const QByteArray newValue = quotedIfNeeded(value);
    const QByteArray end = lineEnd();
    // text() joins with '\n', so a new line carries only the '\r' part of its end.
    const QByteArray cr = end == "\r\n" ? QByteArrayLiteral("\r") : QByteArray();

    qsizetype keyLine = -1;
    for (const Entry &entry : entries())
        if (entry.section == section && entry.key == key)
            keyLine = entry.line;
    if (keyLine >= 0) {
        // The key, the blanks around the equals sign and the line's end stay as they were.
        QByteArray &line = m_lines[keyLine];
        const bool hadCr = line.endsWith('\r');
        const QByteArray bare = withoutCarriageReturn(line);
        // With "Device =  old" start goes from 8 to 10, so both blanks after the equals sign stay
        // and only old is replaced.
        qsizetype start = bare.indexOf('=') + 1;
        while (start < bare.size() && (bare.at(start) == ' ' || bare.at(start) == '\t'))
            ++start;
        line = bare.left(start) + newValue + (hadCr ? "\r" : "");
        return;
    }

    const QByteArray newLine = key.toUtf8() + '=' + newValue + cr;
    // After the section's last key, or right after its header when it has none; a section
    // given twice grows in its last place.
    qsizetype after = -1;
    // The nameless section needs no header, so it counts as found even in an empty file.
    bool inSection = section.isEmpty();
    bool found = section.isEmpty();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const ParsedLine parsed = parseLine(m_lines.at(i), i == 0);
        if (parsed.kind == LineKind::Section) {
            inSection = parsed.name == section;
            if (inSection) {
                found = true;
                after = i;
            }
        } else if (parsed.kind == LineKind::Key && inSection) {
            // Blank lines and comments do not move the place: in [A], x=1, a blank line, [B], a
            // new key of A goes right below x=1.
            after = i;
        }
    }
    if (found) {
        // The file's own byte-order mark stays its first bytes, and a key that begins with
        // one does not lose it to the reading of the file's first line.
        if (after < 0) {
            const bool marked = !m_lines.isEmpty() && m_lines.first().startsWith(kByteOrderMark);
            if (marked)
                m_lines.first().remove(0, 3);
            m_lines.insert(
                0, (marked || newLine.startsWith(kByteOrderMark) ? kByteOrderMark : QByteArray()) +
                       newLine);
        } else {
            m_lines.insert(after + 1, newLine);
        }
        // A single line means the file was empty before. Otherwise the flag stays, so a file
        // without a final line end still has none.
        if (m_lines.size() == 1)
            m_endsWithLineEnd = true;
        return;
    }
    // A blank line sets the new section apart, unless the file is empty or already ends with one.
    if (!m_lines.isEmpty() && !withoutCarriageReturn(m_lines.last()).trimmed().isEmpty())
        m_lines << cr;
    m_lines << QByteArray('[' + section.toUtf8() + ']' + cr) << newLine;
    m_endsWithLineEnd = true;
}

QByteArray StationIni::text() const
{
    QByteArray out = m_lines.join('\n');
    if (m_endsWithLineEnd)
        out += '\n';
    return out;
}

QString StationIni::write(const QString &path) const
{
    // Its other settings are unknown: a new file would lose them.
    if (!m_unread.isEmpty())
        return withFullStop(QStringLiteral("Cannot save %1: %2").arg(path, m_unread));
    // The whole text is handed over, unparsed lines included. An empty result means saved, and
    // change() returns it as it is.
    const FileFault fault = ReplaceRegularFile(path, text(), InPlace::WhenFolderRefuses);
    return fault ? withFullStop(QStringLiteral("Cannot save %1: %2").arg(path, fault.describe()))
                 : QString();
}
