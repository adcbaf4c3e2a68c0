// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// VirtualScreen: an X server of the test's own (Xvfb), for cases that must see the pixels
// and the input a real window system gives. Made before the QApplication: it starts Xvfb
// on a free display, points DISPLAY there and selects Qt's xcb platform; the destructor
// stops the server. A test binary ends with
//     ZENTROVA_TEST_ON_VIRTUAL_SCREEN(tst_Name)
// in place of QTEST_MAIN.

#include <QApplication>
#include <QTest>

#include <cstdio>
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

template <typename Test> int runOnVirtualScreen(int argc, char **argv)
{
    const VirtualScreen screen;
    if (!screen.isValid()) {
        std::fputs("Xvfb did not start\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

#define ZENTROVA_TEST_ON_VIRTUAL_SCREEN(Test)                                                      \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        return runOnVirtualScreen<Test>(argc, argv);                                               \
    }
