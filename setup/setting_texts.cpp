// SPDX-License-Identifier: GPL-3.0-or-later
#include "setting_texts.h"

namespace {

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

const QStringList &DelayItemTexts()
{
    static const QStringList items = {"20 ms",  "30 ms",  "40 ms",  "50 ms",  "60 ms",
                                      "70 ms",  "80 ms",  "90 ms",  "100 ms", "150 ms",
                                      "200 ms", "250 ms", "300 ms", "400 ms", "500 ms",
                                      "600 ms", "700 ms", "800 ms", "900 ms", "1000 ms"};
    return items;
}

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
    if (s.TimeoutDelay)
        lines.append({kTimeoutName, itemText(TimeoutItemTexts(), *s.TimeoutDelay)});
    return lines;
}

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
