// SPDX-License-Identifier: GPL-3.0-or-later
// A program that publishes a station and nothing else, for the tests of how its end looks
// on the broker: it says "connected" on stdout once the broker has it, and ends cleanly on
// SIGTERM.
//   mqtt_publisher_probe BROKER_URL TOPIC

#include "mqtt_publisher.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QString error;
    const std::optional<MqttBroker> broker = ParseBrokerUrl(QString::fromLocal8Bit(argv[1]), error);
    if (!broker) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    MqttSettings settings;
    settings.broker = *broker;
    settings.topic = QString::fromLocal8Bit(argv[2]);
    settings.clientId = QStringLiteral("probe-%1").arg(::getpid());

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return 3;
    QSocketNotifier notifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    ::signal(SIGTERM, onTerminate);

    MqttPublisher publisher(settings);
    QObject::connect(&publisher, &MqttPublisher::connectionChanged, [](bool connected) {
        if (connected) {
            std::printf("connected\n");
            std::fflush(stdout);
        }
    });
    StationStatus status;
    status.link = StationStatus::Link::Ok;
    publisher.publishStatus(status);
    return QCoreApplication::exec();
}
