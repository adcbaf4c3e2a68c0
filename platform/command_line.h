// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CommandLine: the command-line rules the station programs share, on QCommandLineParser.
//
// Responsibilities:
//  - parse the arguments before any application object, window or port exists, so that
//    "--help" and "--version" print (to stdout) and end the program with status 0 without
//    a display and without touching a port or a file;
//  - end with status 2 after one line "<program>: <reason>" and "Try '<program> --help'." on
//    stderr when an option is unknown, lacks its value or a positional argument is one too
//    many, as GNU tools do;
//  - give the program standard streams that are open, so a port or a file it opens never
//    takes the number of a closed stderr (which its messages would then be written to);
//  - "--station DIR": make DIR the working folder (where the COMn links and the programs'
//    own files are looked for) before the program does anything else; status 2 with a
//    clear line when DIR does not exist, is not a folder or cannot be entered;
//  - "--home-station": the same with ~/station when that folder exists, else the home
//    folder; the menu entries' form, as their launchers expand no "~" and run no shell.
// A program adds its own options to parser() and its positional arguments through
// addPositionalArgument() before parse(), and reads them from parser() after it; its own
// checks of their values end through usageError(). A window program calls acceptQtGuiOptions() so
// Qt's standard options
// (-platform, -style, -display, ...) still reach QApplication.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

class CommandLine
{
public:
    // program: the name in the usage and version lines ("Vornex"); description: one
    // sentence shown under the usage line.
    CommandLine(const QString &program, const QString &description);

    QCommandLineParser &parser() { return m_parser; }
    const QCommandLineParser &parser() const { return m_parser; }

    // Declares the next positional argument (counted, so that one more is refused), as
    // QCommandLineParser::addPositionalArgument.
    void addPositionalArgument(const QString &name, const QString &description,
                               const QString &syntax = QString());

    // Lets Qt's own window options through, hidden from the help.
    void acceptQtGuiOptions();

    // Parses and applies the shared options. std::nullopt: go on and run; otherwise the
    // program ends at once with that status (the text is printed already).
    std::optional<int> parse(int argc, char **argv);
    std::optional<int> parse(const QStringList &arguments); // arguments[0]: the program

    // The value of `option` as a whole number from `lowest` to `highest`, or nullopt when it
    // is none; the program then says why in its own words through usageError().
    std::optional<int> integerValue(const QCommandLineOption &option, int lowest,
                                    int highest) const;

    // Prints "<program>: <message>" and "Try '<program> --help'." on stderr; returns the
    // status 2.
    int usageError(const QString &message) const;
    // Prints "<program>: <message>" alone on stderr; returns the status 2.
    int failure(const QString &message) const;

    // Whether the window platform Qt is going to use (-platform, else QT_QPA_PLATFORM, else
    // the desktop's) has a display to talk to: without one QApplication aborts with its
    // plugin text, so a window program says so itself first. Platforms that need no display
    // server (offscreen, minimal, a frame buffer) count as reachable. Call after parse().
    bool displayReachable() const;

    QString helpText() const;
    QString versionText() const;

private:
    std::optional<int> enterStation(const QString &dir) const;

    QString m_program;
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    QCommandLineOption m_station;
    QCommandLineOption m_homeStation;
    qsizetype m_positionalCount = 0;
    bool m_acceptsQtOptions = false;
};
