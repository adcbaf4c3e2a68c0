// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Application-wide hints: the help text a control carries, shown in a hint box while hints
// are on and the mouse pointer rests on the control.
//
// Responsibilities:
//  - one switch for the whole application, turned on and off while the program runs;
//    while it is off no hint box opens and one already open is closed;
//  - the timings: the pause before the first hint shows (WakeUpPause), the pause when
//    moving from one hinted control to the next (ShortPause) and how long a hint box stays
//    up before it hides itself (HidePause);
//  - which control carries which text (setHint).
// Call installHints() once after the QApplication exists; hints start off.

#include <QString>

class QWidget;

namespace Hints {

inline constexpr int kDefaultWakeUpPauseMs = 500;
inline constexpr int kDefaultShortPauseMs = 50;
inline constexpr int kDefaultHidePauseMs = 2500;

// Installs the filter and the tool-tip timings on the running application. Safe to call
// more than once.
void installHints();

bool enabled();
void setEnabled(bool on);

int hidePause();
// Applies to every control that carries a hint, those given one before included.
void setHidePause(int ms);
int wakeUpPause();
int shortPause();

// Gives `widget` its help text; an empty text takes it away.
void setHint(QWidget *widget, const QString &text);
QString hint(const QWidget *widget);

} // namespace Hints
