// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's own settings beside Dulcavel.cfg's seven lines: "Dulcavel.ini" in the
// station folder, one file that several parts of the monitor keep their settings in.
//
// The format, as an operator would write it by hand:
//   ; a comment, or # a comment           (whole lines only)
//   [Section]
//   Key=value                             (blanks around the key and the value are not
//                                          part of them; "  quoted  " keeps them, with
//                                          \" \\ \n \r \t inside the quotes)
// Keys before the first section belong to the section "". A key given twice counts with its
// last line. Lines that are none of these are kept as they are and mean nothing. Text is
// UTF-8; line ends are LF or CR LF, kept as the file has them.
//
// Responsibilities:
//  - read the file under the options file's rules (a regular file or nothing, at most
//    kStationIniReadLimit bytes, never waiting on a pipe), so it can never hold up the start;
//  - change one value and give back every other line, comment and blank as it was;
//  - replace the file whole (never half written) and say why when it cannot.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

inline const QString kStationIniFileName = QStringLiteral("Dulcavel.ini");
// Far above any real settings file of a few sections.
inline constexpr qsizetype kStationIniReadLimit = 256 * 1024;

class StationIni
{
public:
    StationIni() = default;

    // Nothing at the path is an empty file and no error. A file that cannot be read (no
    // access, not a regular file, past the limit) gives an empty StationIni and, in
    // `error`, "Cannot read <path>: <reason>."; such a StationIni never replaces the file.
    static StationIni read(const QString &path, QString *error);
    // Reads the file at `path` as it is now, sets the one value and writes it back, so
    // settings kept by others meanwhile stay. The error text of either step, empty when
    // the value is in the file.
    static QString change(const QString &path, const QString &section, const QString &key,
                          const QString &value);

    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    // Every key of the section with its value.
    QHash<QString, QString> section(const QString &name) const;
    // Changes the key's line (where it is given twice, the last), or adds one at the end of
    // its section, or the section at the end of the file.
    void setValue(const QString &section, const QString &key, const QString &value);

    // Replaces the file at `path` with this content: through a new file that takes the old
    // one's place, or in place where only the file may be written. Empty on success, else
    // "Cannot save <path>: <reason>.".
    QString write(const QString &path) const;
    // The file's bytes as write() puts them.
    QByteArray text() const;

private:
    struct Entry
    {
        qsizetype line = -1;
        QString section;
        QString key;
        QString value;
    };
    // Every key line in file order, and where each section's last line is.
    QList<Entry> entries() const;
    QByteArray lineEnd() const;

    QList<QByteArray> m_lines; // without their LF; a CR before it stays with the line
    bool m_endsWithLineEnd = false;
    QString m_unread; // why the file was not read; it must not be replaced then
};
