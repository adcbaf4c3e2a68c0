// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The setup window's own words for every setting and value: the items its lists and
// groups show, and one readable line per setting ("OUT-3 Rx = N.C.", "TX delay OUT-1 to
// OUT-2 = 250 ms") for settings files and comparisons, which speak as the window does.
// No widgets: the window builds its controls from these lists.

#include "settings_image.h"

#include <QList>
#include <QString>
#include <QStringList>

// "20 ms" .. "1000 ms": the ten delay lists' items, index = delay index.
const QStringList &DelayItemTexts();
// "0.5 min" .. "10 mins": the timeout list's items, index = timeout index.
const QStringList &TimeoutItemTexts();
// "N.O.", "N.C.", "OFF": an output selector's items, index = OutputState.
const QStringList &OutputItemTexts();
// "Tones Enabled", "Tones Disabled" (switching tones); "Tone Enabled", "Tone Disabled" (the
// other two tone groups).
const QStringList &SwitchingToneItemTexts();
const QStringList &ToneItemTexts();

struct SettingLine
{
    QString name;  // "OUT-3 Rx"
    QString value; // "N.C."
    bool operator==(const SettingLine &) const = default;
};

// One line per setting in the window's page order: output states, TX delays from the
// OUT-1/OUT-2 pair up, RX delays from the OUT-6/OUT-5 pair down, feedback, PTT logic, the
// three tones and the timeout delay. No timeout line when the record carries no
// TimeoutDelay; an index no list holds reads "none".
QList<SettingLine> DescribeSettings(const SequencerSettings &settings);

// Every name DescribeSettings can give, in its order.
const QStringList &SettingLineNames();

// The inverse of one of DescribeSettings' lines: sets the setting `name` names to `value`
// in `settings`, names and values compared as a person reads them (case and runs of blanks
// do not count). False, with `settings` as it was, when `name` names no setting or `value`
// is none of its values ("OFF" is none of OUT-1's or OUT-2's); `values` then gets the
// values it takes, when the name is known.
bool ApplySettingLine(SequencerSettings &settings, const QString &name, const QString &value,
                      QStringList *values = nullptr);

struct SettingDifference
{
    QString name;  // "OUT-3 Rx"
    QString held;  // what the first record says: "N.C."
    QString other; // what the second says: "N.O."
};

// Where two records differ, line by line in DescribeSettings' order; a setting only one of
// them carries (a timeout delay the box did not report) does not count.
QList<SettingDifference> CompareSettings(const SequencerSettings &held,
                                         const SequencerSettings &other);
