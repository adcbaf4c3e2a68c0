// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two option sets the killed-save test swaps between: the saver writes them in turn,
// the test finds one or the other. The second has a long banner so each save takes long
// enough for a kill to land inside its writing, not only between saves.

#include "options_file.h"

inline MonitorConfig OldOptions()
{
    MonitorConfig config;
    config.Window_Left = 247;
    config.Window_Top = 130;
    config.Port_Number = 1;
    config.Banner_Text = QStringLiteral("Old banner");
    config.Sequence_Tones = false;
    config.Timeout_Tone = false;
    config.Timeout_Delay_Index = 5;
    return config;
}

inline MonitorConfig NewOptions()
{
    MonitorConfig config;
    config.Window_Left = -12;
    config.Window_Top = 2048;
    config.Port_Number = 3;
    config.Banner_Text = QStringLiteral("New banner ").repeated(20000);
    config.Sequence_Tones = true;
    config.Timeout_Tone = true;
    config.Timeout_Delay_Index = 19;
    return config;
}
