// SPDX-License-Identifier: GPL-3.0-or-later
#include "setting_texts.h"

#include <functional>

namespace {

// Turns a settings record into named lines of text, turns such lines back into settings, and
// compares two records by their lines. DescribeSettings writes the lines, while settingSlots holds
// the same names with the values each accepts and a setter; ApplySettingLine searches that table.
// Both directions share the name helpers and item lists, so a text's position in its list is the
// number stored in the record. An index outside its list is shown as "none", which is no accepted
// value and so cannot be applied again.
QString itemText(const QStringList &items, int index)
{
    return index >= 0 && index < items.size() ? items.at(index) : QStringLiteral("none");
}

QString outputName(int k)
{
    return QStringLiteral("OUT-%1").arg(k + 1);
}

QString txDelayName(int k)
{
    return QStringLiteral("TX delay OUT-%1 to OUT-%2").arg(k + 1).arg(k + 2);
}

// The signal order is reversed against txDelayName for the same k: k = 0 gives "OUT-2 to OUT-1"
// here and "OUT-1 to OUT-2" there.
QString rxDelayName(int k)
{
    return QStringLiteral("RX delay OUT-%1 to OUT-%2").arg(k + 2).arg(k + 1);
}

const QString kPttName = QStringLiteral("PTT logic");
const QString kSwitchingName = QStringLiteral("Switching tones");
const QString kAlarmName = QStringLiteral("FB alarm tone");
const QString kTimeoutToneName = QStringLiteral("TX timeout tone");
const QString kTimeoutName = QStringLiteral("Timeout delay");

} // namespace

// The steps are uneven (index 8 is 100 ms, index 9 is 150 ms), so a delay has to be looked up here
// and cannot be computed from its index. Reordering the texts would change what stored indexes
// mean.
const QStringList &DelayItemTexts()
{
    static const QStringList items = {"20 ms",  "30 ms",  "40 ms",  "50 ms",  "60 ms",
                                      "70 ms",  "80 ms",  "90 ms",  "100 ms", "150 ms",
                                      "200 ms", "250 ms", "300 ms", "400 ms", "500 ms",
                                      "600 ms", "700 ms", "800 ms", "900 ms", "1000 ms"};
    return items;
}

// Index i stands for (i + 1) half minutes: 0 is 0.5 min, 19 is 10 mins.
const QStringList &TimeoutItemTexts()
{
    static const QStringList items = {"0.5 min",  "1 min",    "1.5 min",  "2 mins",   "2.5 mins",
                                      "3 mins",   "3.5 mins", "4 mins",   "4.5 mins", "5 mins",
                                      "5.5 mins", "6 mins",   "6.5 mins", "7 mins",   "7.5 mins",
                                      "8 mins",   "8.5 mins", "9 mins",   "9.5 mins", "10 mins"};
    return items;
}

const QStringList &OutputItemTexts()
{
    static const QStringList items = {"N.O.", "N.C.", "OFF"};
    return items;
}

const QStringList &SwitchingToneItemTexts()
{
    static const QStringList items = {"Tones Enabled", "Tones Disabled"};
    return items;
}

const QStringList &ToneItemTexts()
{
    static const QStringList items = {"Tone Enabled", "Tone Disabled"};
    return items;
}

QList<SettingLine> DescribeSettings(const SequencerSettings &s)
{
    QList<SettingLine> lines;
    for (int k = 0; k < kOutputCount; ++k)
        lines.append({outputName(k) + QStringLiteral(" Rx"),
                      itemText(OutputItemTexts(), static_cast<int>(s.OutputState[k]))});
    for (int k = 0; k < kDelayCount; ++k)
        lines.append({txDelayName(k), itemText(DelayItemTexts(), s.TxDelay[k])});
    // RX lines run from the highest pair down, the order in which the outputs switch on receive;
    // the index into RxDelay still counts from the OUT-1/OUT-2 pair.
    for (int k = kDelayCount - 1; k >= 0; --k)
        lines.append({rxDelayName(k), itemText(DelayItemTexts(), s.RxDelay[k])});
    for (int k = 0; k < kOutputCount; ++k)
        lines.append({outputName(k) + QStringLiteral(" FB"), s.FeedbackEnabled[k]
                                                                 ? QStringLiteral("Enabled")
                                                                 : QStringLiteral("Disabled")});
    lines.append({kPttName, s.PttLogic == PttLogic::CurrentKeyed
                                ? QStringLiteral("Current-Keyed")
                                : QStringLiteral("No-Current-Keyed")});
    lines.append({kSwitchingName, SwitchingToneItemTexts().at(s.SwitchingTones ? 0 : 1)});
    lines.append({kAlarmName, ToneItemTexts().at(s.FeedbackAlarmTone ? 0 : 1)});
    lines.append({kTimeoutToneName, ToneItemTexts().at(s.TimeoutTone ? 0 : 1)});
    // TimeoutDelay may be empty, and then the record has no such line at all, so the number of
    // lines can differ between records.
    if (s.TimeoutDelay)
        lines.append({kTimeoutName, itemText(TimeoutItemTexts(), *s.TimeoutDelay)});
    return lines;
}

// Taken from a default record, so the names keep the order of DescribeSettings without a second
// list; the timeout name is among them only if that record holds a TimeoutDelay.
const QStringList &SettingLineNames()
{
    static const QStringList names = [] {
        QStringList all;
        for (const SettingLine &line : DescribeSettings(SequencerSettings{}))
            all.append(line.name);
        return all;
    }();
    return names;
}

namespace {

// Makes matching ignore case, outer blanks and repeated inner ones: "  ptt   LOGIC " equals "PTT
// logic".
QString folded(const QString &text)
{
    return text.simplified().toCaseFolded();
}

// One setting: its line's name, the values it shows, and how a value's index is kept.
struct SettingSlot
{
    QString name;
    QStringList values;
    // Receives the position of the matched text in `values`, so it needs no range check of its
    // own.
    std::function<void(SequencerSettings &, int)> set;
};

// A name or value text changed here must change in DescribeSettings too, or a line written there
// is no longer accepted. The table is built once and outlives the loops, which is why each setter
// captures k by value.
const QList<SettingSlot> &settingSlots()
{
    static const QList<SettingSlot> table = [] {
        const QStringList enabled = {QStringLiteral("Enabled"), QStringLiteral("Disabled")};
        QList<SettingSlot> all;
        for (int k = 0; k < kOutputCount; ++k)
            // OUT-1 and OUT-2 are always in use: their groups have no OFF.
            all.append({outputName(k) + QStringLiteral(" Rx"),
                        k < 2 ? OutputItemTexts().mid(0, 2) : OutputItemTexts(),
                        [k](SequencerSettings &s, int i) {
                            // The cast relies on OutputState numbering its states in the order of
                            // OutputItemTexts.
                            s.OutputState[k] = static_cast<OutputState>(i);
                        }});
        for (int k = 0; k < kDelayCount; ++k)
            all.append({txDelayName(k), DelayItemTexts(),
                        [k](SequencerSettings &s, int i) { s.TxDelay[k] = i; }});
        for (int k = kDelayCount - 1; k >= 0; --k)
            all.append({rxDelayName(k), DelayItemTexts(),
                        [k](SequencerSettings &s, int i) { s.RxDelay[k] = i; }});
        // Item 0 is the "on" text in each two-way list of feedback and tones, hence the test i ==
        // 0 in their setters.
        for (int k = 0; k < kOutputCount; ++k)
            all.append({outputName(k) + QStringLiteral(" FB"), enabled,
                        [k](SequencerSettings &s, int i) { s.FeedbackEnabled[k] = i == 0; }});
        all.append({kPttName,
                    {QStringLiteral("Current-Keyed"), QStringLiteral("No-Current-Keyed")},
                    [](SequencerSettings &s, int i) {
                        s.PttLogic = i == 0 ? PttLogic::CurrentKeyed : PttLogic::NoCurrentKeyed;
                    }});
        all.append({kSwitchingName, SwitchingToneItemTexts(),
                    [](SequencerSettings &s, int i) { s.SwitchingTones = i == 0; }});
        all.append({kAlarmName, ToneItemTexts(),
                    [](SequencerSettings &s, int i) { s.FeedbackAlarmTone = i == 0; }});
        all.append({kTimeoutToneName, ToneItemTexts(),
                    [](SequencerSettings &s, int i) { s.TimeoutTone = i == 0; }});
        // Assigning fills an empty TimeoutDelay, whatever the timeout tone is set to.
        all.append({kTimeoutName, TimeoutItemTexts(),
                    [](SequencerSettings &s, int i) { s.TimeoutDelay = i; }});
        return all;
    }();
    return table;
}

} // namespace

// Returns true once the one matching setting is stored; on false `settings` is unchanged. A known
// name with an unknown value fills `values` with the accepted texts, whereas an unknown name
// leaves it untouched, so a caller passing an empty list can tell the two apart. For example,
// "OUT-1 Rx" with "OFF" fails and yields "N.O." and "N.C.".
bool ApplySettingLine(SequencerSettings &settings, const QString &name, const QString &value,
                      QStringList *values)
{
    for (const SettingSlot &slot : settingSlots()) {
        if (folded(slot.name) != folded(name))
            continue;
        for (qsizetype i = 0; i < slot.values.size(); ++i) {
            if (folded(slot.values.at(i)) == folded(value)) {
                slot.set(settings, static_cast<int>(i));
                return true;
            }
        }
        if (values)
            *values = slot.values;
        return false;
    }
    return false;
}

// Lines are paired by name, not position, because either record may lack the timeout line. A line
// that only one record has is not reported as a difference. Since the shown texts are compared,
// two different indexes that both read "none" count as equal.
QList<SettingDifference> CompareSettings(const SequencerSettings &held,
                                         const SequencerSettings &other)
{
    const QList<SettingLine> others = DescribeSettings(other);
    QList<SettingDifference> differences;
    for (const SettingLine &line : DescribeSettings(held)) {
        for (const SettingLine &theirs : others)
            if (theirs.name == line.name && theirs.value != line.value)
                differences.append({line.name, line.value, theirs.value});
    }
    return differences;
}
