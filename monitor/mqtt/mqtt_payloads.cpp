// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt_payloads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>

#include <array>
#include <cmath>
#include <utility>

namespace {

using Link = StationStatus::Link;
using Output = StationStatus::Output;

// Read in both directions, by nameOf() when writing and by valueOf() when parsing, so one row
// keeps the two in step. The words are part of the payload: the Home Assistant templates compare
// against "ok" and "lent".
constexpr std::array<std::pair<Link, const char *>, 3> kLinks{{
    {Link::Ok, "ok"},
    {Link::Fail, "fail"},
    {Link::Lent, "lent"},
}};

// The same two-way table for the lamps; "fault" is the word the output templates look for.
constexpr std::array<std::pair<Output, const char *>, 5> kOutputs{{
    {Output::Open, "open"},
    {Output::Closed, "closed"},
    {Output::Off, "off"},
    {Output::Fault, "fault"},
    {Output::Unknown, "unknown"},
}};

// The event columns that hold numbers; the others are strings.
constexpr std::array<const char *, 4> kNumberColumns{"port", "output", "seconds", "count"};

// A status never goes near this; a payload that does is nobody's status.
constexpr qsizetype kLongestPayload = 64 * 1024;

// Linear search by value. A value without a row gives an empty string, which valueOf() would not
// accept on the way back, so a new enumerator needs its row here.
template <typename T, std::size_t N>
const char *nameOf(const std::array<std::pair<T, const char *>, N> &names, T value)
{
    for (const auto &[v, name] : names)
        if (v == value)
            return name;
    return "";
}

// The reverse of nameOf(). The comparison is exact, case included: "OK" is no link state. A JSON
// value that is not a string gives nothing, as an unknown word does.
template <typename T, std::size_t N>
std::optional<T> valueOf(const std::array<std::pair<T, const char *>, N> &names,
                         const QJsonValue &json)
{
    if (!json.isString())
        return std::nullopt;
    for (const auto &[v, name] : names)
        if (json.toString() == QLatin1String(name))
            return v;
    return std::nullopt;
}

QByteArray jsonString(const QString &text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        // Plain char may be signed, and then the bytes of a non-ASCII letter would be negative and
        // count as control characters below 0x20.
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (code < 0x20) {
            out += "\\u00";
            out += QByteArray::number(code, 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out + '"';
}

QByteArray jsonBool(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

// The column names come from the log's own header, so the keys of an event follow the log. The
// header's last byte is cut off first, or it would stick to the last column's name.
QList<QByteArray> eventColumns()
{
    QByteArray header = kEventLogHeader;
    header.chop(1);
    return header.split(',');
}

// Decides between a bare number and a quoted string, for writing and for reading alike. A new
// numeric column must be added to kNumberColumns, or it travels as a string.
bool isNumberColumn(const QByteArray &column)
{
    for (const char *name : kNumberColumns)
        if (column == name)
            return true;
    return false;
}

// The common entry of both parsers. The size is checked before parsing, so an oversized payload
// costs no parse; broken JSON, and valid JSON that is an array, give nothing.
std::optional<QJsonObject> objectOf(const QByteArray &json)
{
    if (json.size() > kLongestPayload)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// JSON has one kind of number, so 3.0 passes as whole and 3.5 does not. The bound of 1e9 keeps the
// later conversions to int and qint64 in range; negative numbers pass, and the caller excludes
// them where it must.
bool wholeNumber(const QJsonValue &value)
{
    return value.isDouble() && std::isfinite(value.toDouble()) &&
           value.toDouble() == std::floor(value.toDouble()) && std::abs(value.toDouble()) < 1e9;
}

} // namespace

QString Subtopic(const QString &base, const QString &leaf)
{
    return base + u'/' + leaf;
}

// Put together by hand, as QJsonObject would sort the keys and the promised order would be lost.
// Each text goes through jsonString() or comes from a fixed table, so the pieces always join to
// valid JSON.
QByteArray StatusJson(const StationStatus &status, const QDateTime &when)
{
    QByteArray outputs;
    for (const Output output : status.outputs) {
        // The comma goes before each element but the first, told by the text still being empty.
        if (!outputs.isEmpty())
            outputs += ',';
        outputs += jsonString(QLatin1String(nameOf(kOutputs, output)));
    }
    // Rounded to tenths before formatting: 0.25 becomes 2.5, then 3, then "0.3". No value is
    // written as null, which is not the same as 0.0.
    const QByteArray txSeconds =
        status.txSeconds ? QByteArray::number(std::round(*status.txSeconds * 10) / 10, 'f', 1)
                         : QByteArrayLiteral("null");
    return "{\"time\":" + jsonString(EventTimeText(when)) +
           ",\"port\":" + QByteArray::number(status.port) + ",\"link\":\"" +
           nameOf(kLinks, status.link) + "\",\"armed\":" + jsonBool(status.armed) +
           ",\"transmitting\":" + jsonBool(status.transmitting) + ",\"outputs\":[" + outputs +
           "],\"tx_seconds\":" + txSeconds + ",\"timeout_alarm\":" + jsonBool(status.timeoutAlarm) +
           ",\"firmware\":null}";
}

// Checks one key after another into a local result, so a caller gets either a complete status or
// nothing, never a half-filled one.
std::optional<TimedStatus> ParseStatusJson(const QByteArray &json)
{
    const std::optional<QJsonObject> object = objectOf(json);
    if (!object)
        return std::nullopt;
    const QJsonObject &o = *object;
    // All keys must be present, even those that may be null: a missing tx_seconds is refused here,
    // a null one is accepted further down.
    for (const char *key : {"time", "port", "link", "armed", "transmitting", "outputs",
                            "tx_seconds", "timeout_alarm", "firmware"})
        if (!o.contains(QLatin1String(key)))
            return std::nullopt;

    TimedStatus timed;
    StationStatus &status = timed.status;
    if (!o[u"time"].isString())
        return std::nullopt;
    timed.when = QDateTime::fromString(o[u"time"].toString(), Qt::ISODateWithMs);
    // A time without an offset parses as local time and is refused, because it would mean the
    // reader's zone instead of the station's. "+01:00" and "Z" both pass.
    if (!timed.when.isValid() || timed.when.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    if (!wholeNumber(o[u"port"]) || o[u"port"].toDouble() < 1)
        return std::nullopt;
    // wholeNumber() has already bounded the value, so toInt() has a whole number that fits.
    status.port = o[u"port"].toInt();
    const std::optional<Link> link = valueOf(kLinks, o[u"link"]);
    if (!link || !o[u"armed"].isBool() || !o[u"transmitting"].isBool() ||
        !o[u"timeout_alarm"].isBool())
        return std::nullopt;
    status.link = *link;
    status.armed = o[u"armed"].toBool();
    status.transmitting = o[u"transmitting"].toBool();
    status.timeoutAlarm = o[u"timeout_alarm"].toBool();
    // toArray() gives an empty array for any other kind of value, so it may come before the check
    // of the kind.
    const QJsonArray outputs = o[u"outputs"].toArray();
    if (!o[u"outputs"].isArray() || outputs.size() != kOutputCount)
        return std::nullopt;
    for (int i = 0; i < kOutputCount; ++i) {
        const std::optional<Output> output = valueOf(kOutputs, outputs[i]);
        if (!output)
            return std::nullopt;
        status.outputs[std::size_t(i)] = *output;
    }
    // A finite number from 0 up is taken, null leaves txSeconds empty, and anything else, a string
    // or -1 for instance, refuses the whole status.
    const QJsonValue txSeconds = o[u"tx_seconds"];
    if (txSeconds.isDouble() && std::isfinite(txSeconds.toDouble()) && txSeconds.toDouble() >= 0)
        status.txSeconds = txSeconds.toDouble();
    else if (!txSeconds.isNull())
        return std::nullopt;
    // Checked for its kind only; the value does not go into the result.
    if (!o[u"firmware"].isNull() && !o[u"firmware"].isString())
        return std::nullopt;
    return timed;
}

// Pairs columns and fields by position, so EventFields() must give them in the header's order. The
// loop ends with the shorter of the two lists.
QByteArray EventJson(const MonitorEvent &event)
{
    const QList<QByteArray> columns = eventColumns();
    const QList<QByteArray> fields = EventFields(event);
    QByteArray json = "{";
    for (qsizetype i = 0; i < columns.size() && i < fields.size(); ++i) {
        if (fields[i].isEmpty())
            continue;
        // Holds more than "{" only once a pair is written, so skipped empty fields leave no stray
        // comma.
        if (json.size() > 1)
            json += ',';
        json += '"' + columns[i] + "\":";
        // Number fields are copied as they stand, without quotes; their text must already be a
        // valid JSON number.
        json += isNumberColumn(columns[i]) ? fields[i] : jsonString(QString::fromUtf8(fields[i]));
    }
    return json + '}';
}

// Rebuilds the log's row of fields from the JSON and leaves the rest of the checking to
// EventFromFields().
std::optional<MonitorEvent> ParseEventJson(const QByteArray &json)
{
    const std::optional<QJsonObject> object = objectOf(json);
    if (!object)
        return std::nullopt;
    QList<QByteArray> fields;
    for (const QByteArray &column : eventColumns()) {
        const QJsonValue value = object->value(QLatin1String(column));
        // Undefined means that the key is absent, which stands for an empty field and keeps the
        // later fields in their places. A key with null is not undefined and fails the check of
        // its kind below.
        if (value.isUndefined()) {
            fields << QByteArray();
        } else if (column == "seconds") {
            if (!value.isDouble() || !std::isfinite(value.toDouble()) || value.toDouble() < 0)
                return std::nullopt;
            // Back to one decimal: a JSON 12 becomes "12.0".
            fields << QByteArray::number(value.toDouble(), 'f', 1);
        } else if (isNumberColumn(column)) {
            if (!wholeNumber(value))
                return std::nullopt;
            // Through qint64, so that the text is plain digits: 3.0 becomes "3".
            fields << QByteArray::number(qint64(value.toDouble()));
        } else {
            if (!value.isString())
                return std::nullopt;
            fields << value.toString().toUtf8();
        }
    }
    return EventFromFields(fields);
}
