// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Input blocking: a window that takes no input while it keeps its look.
//
// Disabling a window would grey every control in it, and a window whose colours are the
// point (a transfer's result field) must stay readable while a dialog owns the flow. A
// blocked window and everything in it get no mouse, wheel, touch, tablet, key, input
// method, shortcut, context menu or drop, and its close box does nothing; it is drawn exactly
// as before, and reported to assistive technology as it is: each of its controls as not
// sensitive, with no action to press, until it is freed. Popups and other windows, its own
// dialogs among them, are not blocked.

class QWidget;

namespace InputBlock {

// Blocks or frees `window` (a top-level widget). Blocking twice is blocking once.
void setBlocked(QWidget *window, bool blocked);
bool isBlocked(const QWidget *window);

// Puts the block's description in front of what `window` and each control in it tell
// assistive technology. A screen reader keeps the controls it has met by their first
// description, so a window calls this once its controls are made, before anyone has looked;
// setBlocked does it too, for a control that was not there then.
void describeBlocks(QWidget *window);

} // namespace InputBlock
