// SPDX-License-Identifier: GPL-3.0-or-later
#include "virtual_screen.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Forks a child that becomes Xvfb and reads the display number it reports over a pipe. m_pid is
// set once the fork succeeds, m_display only when a number arrives, so the destructor also stops a
// server that never reported.
VirtualScreen::VirtualScreen()
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return;
    }
    if (pid == 0) {
        // Xvfb picks a free display itself and writes its number on the descriptor given.
        ::close(pipeFds[0]);
        // The pipe's write end has no close-on-exec flag, so it stays open under this same number
        // in Xvfb.
        const std::string fd = std::to_string(pipeFds[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    m_pid = pid;
    std::string number;
    pollfd ready{pipeFds[0], POLLIN, 0};
    // Generous: a loaded machine starts the server slowly; a failure ends sooner, at EOF.
    while (::poll(&ready, 1, 30000) > 0) {
        char c = 0;
        const ssize_t n = ::read(pipeFds[0], &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        // Collects digits up to the newline: "42\n" gives ":42" below.
        number += c;
    }
    ::close(pipeFds[0]);
    // After a timeout or early EOF the environment stays untouched.
    if (number.empty())
        return;
    m_display = ":" + number;
    ::setenv("DISPLAY", m_display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
}

VirtualScreen::~VirtualScreen()
{
    // Without a child m_pid is -1, and kill(-1) would signal every process this user may signal.
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
}
