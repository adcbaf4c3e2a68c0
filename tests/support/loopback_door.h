// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// LoopbackDoor: a port of its own on 127.0.0.1 between a client and a broker, for the
// network's bad days:
//  - shut (Start::Shut): its listening queue is full, so a connection to it stays in
//    progress, as to an address whose packets go nowhere or over a lossy network, until
//    open();
//  - open: every connection is carried to the broker and back, each piece `delay` late, as
//    over a congested or satellite link (none: at once).
// One thread carries everything; it ends with the door.

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class LoopbackDoor
{
public:
    enum class Start
    {
        Open,
        Shut,
    };

    explicit LoopbackDoor(int brokerPort, Start start = Start::Open,
                          std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : m_brokerPort(brokerPort)
        , m_delay(delay)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, start == Start::Shut ? 0 : 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        if (start == Start::Open) {
            open();
            return;
        }
        for (int &filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            const sockaddr_in to = loopback(m_port);
            ::connect(filler, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        }
    }
    ~LoopbackDoor()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const int fd : m_fillers)
            if (fd >= 0)
                ::close(fd);
        ::close(m_listener);
    }
    LoopbackDoor(const LoopbackDoor &) = delete;
    LoopbackDoor &operator=(const LoopbackDoor &) = delete;

    // 0 when no port could be had.
    int port() const { return m_port; }

    // Lets the waiting connections in, and every one after them.
    void open()
    {
        if (m_thread.joinable())
            return;
        for (int &filler : m_fillers) {
            if (filler >= 0)
                ::close(filler);
            filler = -1;
        }
        m_thread = std::thread([this] { carry(); });
    }

private:
    using Clock = std::chrono::steady_clock;

    // What was read from one side, for the other once it is due; no bytes: that side ended.
    struct Piece
    {
        Clock::time_point due;
        QByteArray bytes;
    };

    static sockaddr_in loopback(int port)
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(port));
        return address;
    }

    void carry()
    {
        // fds[i] is read and what it gives goes to peer[i]; each connection is a pair.
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        std::vector<int> peer{-1};
        std::vector<std::deque<Piece>> waiting(1);
        while (!m_stop) {
            // Awake for the next piece that falls due, and at least every 50 ms for the end.
            int timeoutMs = 50;
            const Clock::time_point now = Clock::now();
            for (const std::deque<Piece> &pieces : waiting)
                if (!pieces.empty())
                    timeoutMs = std::min<int>(
                        timeoutMs,
                        int(std::chrono::ceil<std::chrono::milliseconds>(pieces.front().due - now)
                                .count()));
            const int ready = ::poll(fds.data(), nfds_t(fds.size()), std::max(0, timeoutMs));
            if (ready > 0 && (fds[0].revents & POLLIN)) {
                const int in = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in to = loopback(m_brokerPort);
                if (in >= 0 &&
                    ::connect(out, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
                    fds.push_back({in, POLLIN, 0});
                    fds.push_back({out, POLLIN, 0});
                    peer.push_back(out);
                    peer.push_back(in);
                    waiting.resize(fds.size());
                } else {
                    if (in >= 0)
                        ::close(in);
                    ::close(out);
                }
            }
            for (std::size_t i = 1; ready > 0 && i < fds.size(); ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                waiting[i].push_back(
                    {Clock::now() + m_delay, n > 0 ? QByteArray(buffer, n) : QByteArray()});
                if (n <= 0)
                    fds[i].fd = -1;
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                while (!waiting[i].empty() && waiting[i].front().due <= Clock::now()) {
                    const QByteArray bytes = waiting[i].front().bytes;
                    waiting[i].pop_front();
                    if (bytes.isEmpty() ||
                        ::write(peer[i], bytes.constData(), std::size_t(bytes.size())) !=
                            bytes.size()) {
                        ::shutdown(peer[i], SHUT_RDWR);
                        fds[i].fd = -1;
                        waiting[i].clear();
                    }
                }
            }
        }
        for (std::size_t i = 1; i < peer.size(); ++i)
            ::close(peer[i]);
    }

    int m_brokerPort;
    std::chrono::milliseconds m_delay;
    int m_listener = -1;
    int m_port = 0;
    std::array<int, 2> m_fillers{-1, -1};
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};
