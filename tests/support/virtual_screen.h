// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// VirtualScreen: an X server of the test's own (Xvfb), for cases that must see the pixels
// a real window system shows. Made in main() before the QApplication: it starts Xvfb on a
// free display, points DISPLAY there and selects Qt's xcb platform; the destructor stops
// the server. Typical use:
//     VirtualScreen screen;
//     if (!screen.isValid()) return 1;
//     QApplication app(argc, argv);

#include <string>

#include <sys/types.h>

class VirtualScreen
{
public:
    VirtualScreen();
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen &) = delete;
    VirtualScreen &operator=(const VirtualScreen &) = delete;

    bool isValid() const { return m_pid > 0 && !m_display.empty(); }
    std::string display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};
