// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor_event.h"

#include <QList>
#include <QStringList>
#include <QTimeZone>

#include <array>
#include <utility>

namespace {

using Kind = MonitorEvent::Kind;

// Turns monitor events into CSV log lines and back, and into the wording shown to the user.
// Writing runs from FormatEventLine through EventFields to csvField; reading runs from
// ParseEventLine through splitCsv to EventFromFields, which gives nothing for a line it cannot
// take. Both directions share the keyword table, the column order and the has... predicates, so a
// change to one of these changes what is written and what can still be read. EventTitle,
// EventDetails and NotificationFor work from the event alone and never touch the log format.
// Nothing here keeps state between calls.
constexpr std::array<std::pair<Kind, const char *>, 15> kKeywords{{
    {Kind::Started, "started"},
    {Kind::Ended, "ended"},
    {Kind::LinkOk, "link_ok"},
    {Kind::LinkFail, "link_fail"},
    {Kind::Armed, "armed"},
    {Kind::Disarmed, "disarmed"},
    {Kind::TxBegan, "tx_began"},
    {Kind::TxEnded, "tx_ended"},
    {Kind::FaultRaised, "fault_raised"},
    {Kind::FaultCleared, "fault_cleared"},
    {Kind::TimeoutAlarm, "timeout_alarm"},
    {Kind::BadReport, "bad_report"},
    {Kind::PortError, "port_error"},
    {Kind::PortLent, "port_lent"},
    {Kind::PortReturned, "port_returned"},
}};

// Must equal the number of fields EventFields appends: time, keyword, port, output, seconds,
// count, detail. EventFromFields refuses a line with any other number and relies on this check
// before it indexes f[0] to f[6].
constexpr int kColumns = 7;
// A line longer than this is nobody's event; reading it field by field would only cost time.
constexpr qsizetype kLongestLine = 4096;

// Decides both whether the port column is filled and whether it is required on reading. Adding a
// kind here makes its older lines, with an empty port, unreadable, because smallNumber refuses an
// empty field.
bool hasPort(Kind kind)
{
    return kind == Kind::Started || kind == Kind::Ended || kind == Kind::LinkOk ||
           kind == Kind::LinkFail || kind == Kind::PortError || kind == Kind::PortLent ||
           kind == Kind::PortReturned;
}

// Besides the output column this also governs the optional count of a fault, in EventFields and in
// EventFromFields.
bool hasOutput(Kind kind)
{
    return kind == Kind::FaultRaised || kind == Kind::FaultCleared;
}

// A length stays optional for these kinds: a negative lengthMs is written as an empty column, and
// an empty column leaves the event's default on reading.
bool hasLength(Kind kind)
{
    return kind == Kind::TxEnded || kind == Kind::TimeoutAlarm;
}

// Quotes only when a comma, a quote or a line break would otherwise be taken for structure. For
// example 0x2C ',' becomes "0x2C ','" with quotes around the whole field, while link_ok stays
// bare.
QByteArray csvField(const QByteArray &field)
{
    if (!field.contains(',') && !field.contains('"') && !field.contains('\n') &&
        !field.contains('\r'))
        return field;
    QByteArray quoted = field;
    // Inner quotes are doubled before the outer pair is added; the other way round the outer pair
    // would be doubled too.
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

// RFC 4180 fields of one line; empty when the quoting is broken.
std::optional<QList<QByteArray>> splitCsv(const QByteArray &line)
{
    // One pass over the bytes with three flags. The line a,"b,""c""" gives two fields, a and
    // b,"c": the comma inside the quotes is kept as text, and each doubled quote yields one. An
    // empty line gives one empty field.
    QList<QByteArray> fields;
    QByteArray field;
    bool quoted = false;
    bool afterQuote = false; // a quoted field has closed: only a comma may follow
    bool fieldStart = true;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                // Steps over the second quote of a doubled pair, which would otherwise be seen as
                // closing the field.
                ++i;
            } else {
                quoted = false;
                afterQuote = true;
            }
            continue;
        }
        if (c == ',') {
            fields << field;
            field.clear();
            afterQuote = false;
            fieldStart = true;
            continue;
        }
        if (afterQuote)
            return std::nullopt;
        if (c == '"') {
            // A quote may only open a field, so ab"c is refused rather than read as text.
            if (!fieldStart)
                return std::nullopt;
            quoted = true;
        } else {
            field += c;
        }
        fieldStart = false;
    }
    // The line ended inside a quoted field, so its closing quote is missing.
    if (quoted)
        return std::nullopt;
    // No comma follows the last field, so it is added here; after a trailing comma this adds an
    // empty field, which keeps the column count right.
    fields << field;
    return fields;
}

std::optional<int> smallNumber(const QByteArray &field, int lowest, int highest)
{
    bool ok = false;
    const int value = field.toInt(&ok);
    // An empty field fails in toInt. A leading plus, which toInt would accept, is refused because
    // QByteArray::number never writes one.
    if (!ok || value < lowest || value > highest || field.startsWith('+'))
        return std::nullopt;
    return value;
}

QString secondsText(qint64 ms)
{
    // Tenths are what a 100 ms poll can tell apart.
    const qint64 tenths = (ms + 50) / 100;
    // Rounded to the nearest tenth: 1249 ms gives 1.2 and 1250 ms gives 1.3. A length read back
    // can therefore differ from the original by up to 50 ms. Callers pass only lengths of zero or
    // more.
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

std::optional<qint64> parseSeconds(const QByteArray &field)
{
    const qsizetype dot = field.indexOf('.');
    const QByteArray whole = dot < 0 ? field : field.left(dot);
    const QByteArray tenth = dot < 0 ? QByteArray("0") : field.mid(dot + 1);
    // Exactly one digit must follow a dot, and a field without a dot counts as whole seconds.
    // Twelve digits at most keep the multiplication by 1000 below well inside qint64.
    if (whole.isEmpty() || tenth.size() != 1 || whole.size() > 12)
        return std::nullopt;
    for (const char c : whole + tenth)
        if (c < '0' || c > '9')
            return std::nullopt;
    // For example 12.3 gives 12 * 1000 + 3 * 100 = 12300 ms.
    return whole.toLongLong() * 1000 + (tenth[0] - '0') * 100;
}

QString badCharacterText(char c)
{
    // Where char is signed, a byte such as 0xE9 would be negative; the cast keeps the code between
    // 0 and 255, so two hex digits always suffice.
    const auto code = static_cast<unsigned char>(c);
    // Only the digits are put in upper case; the prefix must stay a small 0x, since
    // parseBadCharacters compares it exactly.
    const QString hex =
        QStringLiteral("0x") + QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    if (code >= 0x20 && code < 0x7f)
        return hex + QStringLiteral(" '") + QLatin1Char(c) + QLatin1Char('\'');
    return hex;
}

// parseBadCharacters expects this same separator as a literal of its own, so the two must change
// together.
const QString kBadCharacterSeparator = QStringLiteral("; ");

QString badCharactersText(const QByteArray &characters)
{
    QStringList texts;
    for (const char c : characters)
        texts << badCharacterText(c);
    return texts.join(kBadCharacterSeparator);
}

// "0x24 '$'; 0x07": each code, then the character itself when it is printable; the
// character is skipped, so a ';' or a quote in it reads back too.
std::optional<QByteArray> parseBadCharacters(const QByteArray &field)
{
    QByteArray characters;
    // In 0x24 '$'; 0x07 the code is taken at 0, the quoted character skipped from 4 to 8, the
    // separator from 8 to 10, and the second code ends at 14, the field's size. An empty field is
    // refused, as at least one code is needed.
    qsizetype at = 0;
    for (;;) {
        if (field.mid(at, 2) != "0x" || field.size() < at + 4)
            return std::nullopt;
        bool ok = false;
        const int code = field.mid(at + 2, 2).toInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        characters += static_cast<char>(code);
        at += 4;
        // The shown character is not compared with the code; the hex digits alone decide the byte.
        if (field.mid(at, 2) == " '" && field.size() >= at + 4 && field[at + 3] == '\'')
            at += 4;
        if (at == field.size())
            return characters;
        if (field.mid(at, 2) != "; ")
            return std::nullopt;
        at += 2;
    }
}

} // namespace

// Gives an empty string for a kind the table lacks, and EventFromFields would refuse a line with
// that keyword.
QString EventKeyword(MonitorEvent::Kind kind)
{
    for (const auto &[k, word] : kKeywords)
        if (k == kind)
            return QString::fromLatin1(word);
    return QString();
}

QString EventTimeText(const QDateTime &when)
{
    const int offset = when.offsetFromUtc();
    // The sign is split off before dividing, so an offset of -1800 seconds gives -00:30 and does
    // not lose its minus. Likewise -12600 gives 210 minutes, written -03:30.
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Every column is present for every kind, empty where it does not apply, so positions stay fixed
// for EventFromFields.
QList<QByteArray> EventFields(const MonitorEvent &event)
{
    const Kind kind = event.kind;
    QList<QByteArray> fields;
    fields << EventTimeText(event.when).toLatin1() << EventKeyword(kind).toLatin1();
    fields << (hasPort(kind) ? QByteArray::number(event.port) : QByteArray());
    fields << (hasOutput(kind) ? QByteArray::number(event.output) : QByteArray());
    fields << (hasLength(kind) && event.lengthMs >= 0 ? secondsText(event.lengthMs).toLatin1()
                                                      : QByteArray());
    // A bad report has its count written in any case; a fault has one only above zero, so an empty
    // column stands for a plain fault without flapping.
    fields << (kind == Kind::BadReport || (hasOutput(kind) && event.count > 0)
                   ? QByteArray::number(event.count)
                   : QByteArray());
    QByteArray detail;
    if (kind == Kind::BadReport)
        detail = badCharactersText(event.badCharacters).toLatin1();
    else if (kind == Kind::PortError)
        // One event, one line, whatever the system put in its text.
        detail = event.reason.simplified().toUtf8();
    fields << detail;
    return fields;
}

QByteArray FormatEventLine(const MonitorEvent &event)
{
    // The line feed is added after quoting, as the end of the line and not as part of a field.
    const QList<QByteArray> fields = EventFields(event);
    QByteArray line = csvField(fields.front());
    for (qsizetype i = 1; i < fields.size(); ++i)
        line += ',' + csvField(fields[i]);
    return line + '\n';
}

// Only the columns that belong to the kind are examined; whatever stands in the others is ignored.
// One bad value among those needed refuses the whole event.
std::optional<MonitorEvent> EventFromFields(const QList<QByteArray> &f)
{
    if (f.size() != kColumns)
        return std::nullopt;
    MonitorEvent event;
    event.when = QDateTime::fromString(QString::fromLatin1(f[0]), Qt::ISODateWithMs);
    if (!event.when.isValid() || event.when.timeSpec() == Qt::LocalTime)
        return std::nullopt; // without its offset a time means nothing certain
    bool known = false;
    for (const auto &[kind, word] : kKeywords) {
        if (f[1] == word) {
            event.kind = kind;
            known = true;
        }
    }
    if (!known)
        return std::nullopt;

    const Kind kind = event.kind;
    if (hasPort(kind)) {
        const std::optional<int> port = smallNumber(f[2], 0, 1 << 30);
        if (!port)
            return std::nullopt;
        event.port = *port;
    }
    if (hasOutput(kind)) {
        const std::optional<int> output = smallNumber(f[3], 1, 6);
        if (!output)
            return std::nullopt;
        event.output = *output;
        // A missing count leaves the event's default, while a written one must be at least 1,
        // matching EventFields, which never writes a zero for a fault.
        if (!f[5].isEmpty()) {
            const std::optional<int> count = smallNumber(f[5], 1, 1 << 30);
            if (!count)
                return std::nullopt;
            event.count = *count;
        }
    }
    if (hasLength(kind) && !f[4].isEmpty()) {
        const std::optional<qint64> ms = parseSeconds(f[4]);
        if (!ms)
            return std::nullopt;
        event.lengthMs = *ms;
    }
    if (kind == Kind::BadReport) {
        const std::optional<int> count = smallNumber(f[5], 1, 1 << 30);
        const std::optional<QByteArray> characters = parseBadCharacters(f[6]);
        if (!count || !characters)
            return std::nullopt;
        event.count = *count;
        event.badCharacters = *characters;
    }
    if (kind == Kind::PortError)
        event.reason = QString::fromUtf8(f[6]);
    return event;
}

std::optional<MonitorEvent> ParseEventLine(QByteArray line)
{
    // The line feed goes first, so that a line ending in CR LF loses both. The length limit then
    // counts the text alone.
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > kLongestLine)
        return std::nullopt;
    const std::optional<QList<QByteArray>> fields = splitCsv(line);
    if (!fields)
        return std::nullopt;
    return EventFromFields(*fields);
}

QString DurationText(qint64 ms)
{
    // Rounding comes before the split into units, so 59960 ms carries over to 01:00.0 and cannot
    // show as 00:60.0. A negative length counts as zero.
    const qint64 tenths = (qMax<qint64>(ms, 0) + 50) / 100;
    const qint64 seconds = tenths / 10;
    const QString minutesSeconds = QStringLiteral("%1:%2.%3")
                                       .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                                       .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                                       .arg(tenths % 10);
    if (seconds < 3600)
        return minutesSeconds;
    // Hours appear only from 3600 seconds on and are not padded: 3725000 ms gives 1:02:05.0.
    return QStringLiteral("%1:").arg(seconds / 3600) + minutesSeconds;
}

QString EventTitle(const MonitorEvent &event)
{
    // There is no default label, so a compiler can warn when a new kind has no title; a value
    // outside the enum falls through to the empty string.
    switch (event.kind) {
    case Kind::Started:
        return QStringLiteral("Monitor started");
    case Kind::Ended:
        return QStringLiteral("Monitor ended");
    case Kind::LinkOk:
        return QStringLiteral("Link OK");
    case Kind::LinkFail:
        return QStringLiteral("Link FAIL");
    case Kind::Armed:
        return QStringLiteral("Armed");
    case Kind::Disarmed:
        return QStringLiteral("Disarmed");
    case Kind::TxBegan:
        return QStringLiteral("TX began");
    case Kind::TxEnded:
        return QStringLiteral("TX ended");
    case Kind::FaultRaised:
        return QStringLiteral("OUT-%1 feedback fault").arg(event.output);
    case Kind::FaultCleared:
        return QStringLiteral("OUT-%1 fault cleared").arg(event.output);
    case Kind::TimeoutAlarm:
        return QStringLiteral("TX timeout alarm");
    case Kind::BadReport:
        return QStringLiteral("Bad status report");
    case Kind::PortError:
        return QStringLiteral("Port error");
    case Kind::PortLent:
        return QStringLiteral("Port lent to the setup tool");
    case Kind::PortReturned:
        return QStringLiteral("Port returned");
    }
    return QString();
}

QString EventDetails(const MonitorEvent &event)
{
    switch (event.kind) {
    case Kind::Started:
    case Kind::Ended:
    case Kind::LinkOk:
    case Kind::LinkFail:
    case Kind::PortLent:
    case Kind::PortReturned:
        return QStringLiteral("COM%1").arg(event.port);
    case Kind::TxEnded:
        return event.lengthMs < 0 ? QString()
                                  : QStringLiteral("length %1").arg(DurationText(event.lengthMs));
    case Kind::TimeoutAlarm:
        return event.lengthMs < 0
                   ? QString()
                   : QStringLiteral("after %1 in TX").arg(DurationText(event.lengthMs));
    case Kind::BadReport: {
        const QString characters = badCharactersText(event.badCharacters);
        return event.count > 1 ? QStringLiteral("%1, %2 times").arg(characters).arg(event.count)
                               : characters;
    }
    case Kind::FaultRaised:
    case Kind::FaultCleared:
        // A count of 1 still marks a flapping fault and differs from 0, a plain one, which gets no
        // details.
        if (event.count == 1)
            return QStringLiteral("flapping, raised once");
        return event.count > 1 ? QStringLiteral("flapping, raised %1 times").arg(event.count)
                               : QString();
    case Kind::PortError:
        // The reason is filled in last, so a percent sign and digit in the system's text is not
        // taken for a place marker.
        return QStringLiteral("COM%1: %2").arg(event.port).arg(event.reason);
    case Kind::Armed:
    case Kind::Disarmed:
    case Kind::TxBegan:
        break;
    }
    return QString();
}

QString TimesText(int count)
{
    return count == 1 ? QStringLiteral("once") : QStringLiteral("%1 times").arg(count);
}

// A plain raise has count 0 yet stands for one raise, hence the minimum of 1. A clear counts only
// the raises it sums up: FaultCleared with count 3 gives 3, with count 0 none.
int FaultRaises(const MonitorEvent &event)
{
    if (event.kind == Kind::FaultRaised)
        return qMax(event.count, 1);
    return event.kind == Kind::FaultCleared ? event.count : 0;
}

std::optional<NotificationText> NotificationFor(const MonitorEvent &event)
{
    const QString when = event.when.toString(QStringLiteral("HH:mm:ss 'on' yyyy-MM-dd"));
    switch (event.kind) {
    case Kind::FaultRaised:
    case Kind::FaultCleared:
        // Only a plain clear gets here with 0, and it is not notified. A clear that sums up
        // flapping is, since it reports raises.
        if (FaultRaises(event) == 0)
            return std::nullopt;
        if (event.count == 0)
            return NotificationText{
                EventTitle(event),
                QStringLiteral("The TR Sequencer reported a feedback fault on OUT-%1 at %2.")
                    .arg(event.output)
                    .arg(when),
                true};
        // The title is spelled out because EventTitle would say "fault cleared" when the flapping
        // ended in a clear; the body tells which state holds now.
        return NotificationText{
            QStringLiteral("OUT-%1 feedback fault").arg(event.output),
            QStringLiteral("The TR Sequencer reported a feedback fault on OUT-%1 %2 up to %3; "
                           "it is %4 now.")
                .arg(event.output)
                .arg(TimesText(event.count), when,
                     event.kind == Kind::FaultRaised ? QStringLiteral("raised")
                                                     : QStringLiteral("cleared")),
            true};
    case Kind::LinkFail:
        return NotificationText{
            QStringLiteral("Link FAIL on COM%1").arg(event.port),
            QStringLiteral("The TR Sequencer stopped answering on COM%1: the link failed at %2.")
                .arg(event.port)
                .arg(when),
            false};
    case Kind::TimeoutAlarm:
        return NotificationText{
            EventTitle(event),
            event.lengthMs < 0
                ? QStringLiteral("The TX timeout alarm sounded at %1.").arg(when)
                : QStringLiteral("The TX timeout alarm sounded at %1, after %2 in TX.")
                      .arg(when, DurationText(event.lengthMs)),
            true};
    // Kinds not listed above give no notification, and a newly added kind joins them silently
    // unless it gets a case.
    default:
        return std::nullopt;
    }
}
