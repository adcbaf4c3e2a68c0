// SPDX-License-Identifier: GPL-3.0-or-later
#include "command_line.h"

#include "native_path.h"
#include "system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns the arguments into either a status to end with or nullopt to go on. A program declares its
// options and positional arguments first, then calls parse(), which opens missing standard
// streams, answers help and version, refuses bad usage and last changes the working folder. Errors
// go through usageError() or failure(), which print and return 2, so a caller can return their
// result directly. displayReachable() reads what parse() stored, so it comes after it.
void print(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

// Options QGuiApplication and QApplication take from the command line themselves.
const char *const kQtValueOptions[] = {"platform",        "platformpluginpath",
                                       "platformtheme",   "plugin",
                                       "qwindowgeometry", "qwindowicon",
                                       "qwindowtitle",    "display",
                                       "geometry",        "style",
                                       "stylesheet",      "session"};
// These take no value. Listed above instead, each would swallow the argument that follows it.
const char *const kQtFlagOptions[] = {"reverse", "nograb", "dograb", "widgetcount", "sync"};

} // namespace

CommandLine::CommandLine(const QString &program, const QString &description)
    : m_program(program)
    , m_help({QStringLiteral("h"), QStringLiteral("help")},
             QStringLiteral("Show this help and exit."))
    , m_version(QStringLiteral("version"), QStringLiteral("Show the version and exit."))
    , m_station(QStringLiteral("station"),
                QStringLiteral("Work in the station folder DIR, which holds the COMn port "
                               "links (default: the current folder)."),
                QStringLiteral("DIR"))
    , m_homeStation(QStringLiteral("home-station"),
                    QStringLiteral("Work in ~/station when that folder exists, otherwise in the "
                                   "home folder (what the menu entry does)."))
{
    m_parser.setApplicationDescription(description);
    // Qt's own options are single-dash words (-platform); a single dash never bundles
    // letters here.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addOption(m_help);
    m_parser.addOption(m_version);
    m_parser.addOption(m_station);
    m_parser.addOption(m_homeStation);
}

void CommandLine::acceptQtGuiOptions()
{
    m_acceptsQtOptions = true;
    for (const char *name : kQtValueOptions) {
        // The value name makes the parser take the next argument along: in "-platform offscreen"
        // the second word belongs to the option and is not counted as a positional argument.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        m_parser.addOption(option);
    }
    for (const char *name : kQtFlagOptions) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        m_parser.addOption(option);
    }
}

std::optional<int> CommandLine::parse(int argc, char **argv)
{
    // Started with a standard stream closed (`2>&-`), the first port or file opened would
    // take its number, and every message would go to the box or into the file.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // F_GETFD only asks about the descriptor, so an open stream is left untouched.
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // open() returns the lowest free number. As the loop goes upward from 0 and fills each
            // gap, that is normally fd itself; the copy below covers any other number.
            const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
            // When null equals fd the descriptor must stay open, since it now is the standard
            // stream.
            if (null >= 0 && null != fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
    }
    // A file name is used as given, whatever its bytes: see native_path.h.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << PathFromNative(QByteArray(argv[i]));
    return parse(arguments);
}

std::optional<int> CommandLine::parse(const QStringList &arguments)
{
    // QCommandLineParser::parse() only reports errors, where process() would print and exit by
    // itself; this way the message and the status are the program's own.
    if (!m_parser.parse(arguments))
        return usageError(m_parser.errorText());
    // Help and version are answered before the other checks, so "--help" with a surplus argument
    // still prints the help and gives 0. An unknown option has already failed above.
    if (m_parser.isSet(m_help)) {
        print(stdout, helpText());
        return 0;
    }
    if (m_parser.isSet(m_version)) {
        print(stdout, versionText());
        return 0;
    }
    const QStringList positional = m_parser.positionalArguments();
    // With one argument declared and three given, index 1 is the first surplus one, and the
    // message names it.
    if (positional.size() > m_positionalCount)
        return usageError(
            QStringLiteral("Unexpected argument '%1'.").arg(positional.at(m_positionalCount)));
    // Checked before either is applied, so a refused command line leaves the working folder as it
    // was.
    if (m_parser.isSet(m_station) && m_parser.isSet(m_homeStation))
        return usageError(QStringLiteral("--station and --home-station exclude each other."));
    if (m_parser.isSet(m_station))
        return enterStation(m_parser.value(m_station));
    if (m_parser.isSet(m_homeStation)) {
        const QDir home = QDir::home();
        const QString station = home.filePath(QStringLiteral("station"));
        // isDir() is also false for a plain file called "station", so that case falls back to the
        // home folder too.
        return enterStation(QFileInfo(station).isDir() ? station : home.path());
    }
    return std::nullopt;
}

void CommandLine::addPositionalArgument(const QString &name, const QString &description,
                                        const QString &syntax)
{
    m_parser.addPositionalArgument(name, description, syntax);
    // Counts every declared argument, also one whose syntax marks it as optional: parse() uses the
    // number as an upper limit and does not complain about too few.
    ++m_positionalCount;
}

std::optional<int> CommandLine::enterStation(const QString &dir) const
{
    struct stat info;
    // stat() follows symbolic links, so a link to a folder is accepted as DIR.
    if (::stat(NativePath(dir).constData(), &info) != 0)
        return usageError(QStringLiteral("--station: no such folder: %1").arg(dir));
    if (!S_ISDIR(info.st_mode))
        return usageError(QStringLiteral("--station: not a folder: %1").arg(dir));
    // The working folder belongs to the whole process: every relative path used from here on
    // starts in DIR, including one given on the same command line.
    if (::chdir(NativePath(dir).constData()) != 0)
        return usageError(
            QStringLiteral("--station: cannot enter %1: %2").arg(dir, SystemErrorText(errno)));
    return std::nullopt;
}

std::optional<int> CommandLine::integerValue(const QCommandLineOption &option, int lowest,
                                             int highest) const
{
    bool ok = false;
    const int value = m_parser.value(option).toInt(&ok);
    // Both limits are allowed values. An option that was not given and has no default yields an
    // empty text, which toInt() refuses, so it ends as nullopt like "12x" does.
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

int CommandLine::usageError(const QString &message) const
{
    print(stderr, QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(m_program, message));
    return 2;
}

int CommandLine::failure(const QString &message) const
{
    print(stderr, QStringLiteral("%1: %2\n").arg(m_program, message));
    return 2;
}

bool CommandLine::displayReachable() const
{
    const QString platformOption = QStringLiteral("platform");
    const QString displayOption = QStringLiteral("display");
    QString platforms = QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
    bool given = !platforms.isEmpty();
    QString xDisplay = QString::fromLocal8Bit(qgetenv("DISPLAY"));
    // Qt's own options are only known to the parser of a window program.
    if (m_acceptsQtOptions) {
        // The option replaces the environment's list entirely; the two are not merged.
        if (m_parser.isSet(platformOption)) {
            platforms = m_parser.value(platformOption);
            given = true;
        }
        if (m_parser.isSet(displayOption))
            xDisplay = m_parser.value(displayOption);
    }
    const auto wayland = [] {
        // A set WAYLAND_DISPLAY is taken at its word, without looking for its socket. Without it,
        // the usual socket name wayland-0 in the runtime folder is tried.
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            return true;
        const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
        return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/wayland-0"));
    };
    // With no platform named, either kind of display is enough.
    if (!given)
        return !xDisplay.isEmpty() || wayland();
    // The list holds alternatives, so one usable entry decides. For "xcb;offscreen" without an X
    // display, xcb is passed over and offscreen gives true.
    for (const QString &entry : platforms.split(u';', Qt::SkipEmptyParts)) {
        // Parameters may follow the name after a colon; "offscreen:x=1" is compared as
        // "offscreen".
        const QString name = entry.section(u':', 0, 0).trimmed();
        if (name == QLatin1String("xcb")) {
            if (!xDisplay.isEmpty())
                return true;
        } else if (name.startsWith(QLatin1String("wayland"))) {
            // The prefix test also covers variants such as "wayland-egl".
            if (wayland())
                return true;
        } else {
            return true;
        }
    }
    // Reached when every entry named needs a display that is not there.
    return false;
}

QString CommandLine::helpText() const
{
    // Without an application object Qt cannot name the program in the usage line.
    QString text = m_parser.helpText();
    // The placeholder is what Qt writes for the program's name in that case; if it is absent, the
    // text stays unchanged.
    text.replace(QStringLiteral("<executable_name>"), m_program);
    return text;
}

QString CommandLine::versionText() const
{
    // ZENTROVA_VERSION has to be a string literal, as QStringLiteral builds its text at compile
    // time.
    return QStringLiteral("%1 %2\n"
                          "License GPLv3+: GNU GPL version 3 or later "
                          "<https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n")
        .arg(m_program, QStringLiteral(ZENTROVA_VERSION));
}
