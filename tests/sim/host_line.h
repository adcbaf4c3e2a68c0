// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's end of the emulator's pty, opened and set raw by hand, for tests of the box
// that must not depend on the serial component.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class HostLine
{
public:
    explicit HostLine(const QString &device)
    {
        m_fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios line;
        if (m_fd >= 0 && ::tcgetattr(m_fd, &line) == 0) {
            ::cfmakeraw(&line);
            ::tcsetattr(m_fd, TCSANOW, &line);
        }
    }
    ~HostLine()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    // Sets the line as a program would in the middle of its work; `frame` is the CSIZE,
    // PARENB, PARODD and CSTOPB bits of c_cflag. Not raw: output processing on (echo would
    // send the box's own answers back to it).
    bool setLine(speed_t speed, tcflag_t frame = CS8, bool raw = true)
    {
        termios line;
        if (::tcgetattr(m_fd, &line) != 0)
            return false;
        ::cfmakeraw(&line);
        if (!raw)
            line.c_oflag |= OPOST;
        line.c_cflag = (line.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | frame;
        ::cfsetispeed(&line, speed);
        ::cfsetospeed(&line, speed);
        return ::tcsetattr(m_fd, TCSANOW, &line) == 0;
    }
    bool send(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // Everything that arrives until the text ends with `end` (or the time is up).
    QByteArray readUntil(const QByteArray &end, int timeoutMs = 3000)
    {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (!got.endsWith(end) && !deadline.hasExpired()) {
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
                continue;
            char chunk[256];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0)
                got.append(chunk, n);
        }
        return got;
    }

private:
    int m_fd = -1;
};
