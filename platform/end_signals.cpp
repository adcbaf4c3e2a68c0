// SPDX-License-Identifier: GPL-3.0-or-later
#include "end_signals.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Carries a Unix signal from its handler into the Qt event loop. onEndSignal() writes the number
// as one byte to g_pipe[1]; the notifier on g_pipe[0] wakes readOne(), which emits endRequested().
// The handlers go in only once the socket pair and notifier exist, and the pair outlives the
// object.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
int g_pipe[2] = {-1, -1};

void onEndSignal(int sig)
{
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

EndSignals::EndSignals(QObject *parent)
    : QObject(parent)
{
    // Made once and kept: a signal that comes while a later object is being made still
    // finds somewhere to write.
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &EndSignals::readOne);
    struct sigaction action = {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // m_previous[i] belongs to kEndSignals[i]; the destructor relies on the same order.
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &action, &m_previous[i]);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &m_previousFileSize);
}

EndSignals::~EndSignals()
{
    // Without a notifier the constructor replaced no handlers, so there are none to restore.
    if (!m_notifier)
        return;
    m_notifier.reset();
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &m_previous[i], nullptr);
    ::sigaction(SIGXFSZ, &m_previousFileSize, nullptr);
}

QString EndSignals::signalName(int sig)
{
    switch (sig) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGQUIT:
        return QStringLiteral("SIGQUIT");
    }
    return QStringLiteral("signal %1").arg(sig);
}

void EndSignals::readOne()
{
    char byte = 0;
    // One byte per activation is enough: the notifier fires again while bytes remain, so two
    // queued signals give two endRequested() emissions.
    if (::read(g_pipe[0], &byte, 1) != 1)
        return;
    emit endRequested(int(byte), signalName(int(byte)));
}
