// SPDX-License-Identifier: GPL-3.0-or-later
#include "native_path.h"

namespace {

constexpr char16_t kKeptByte = 0xDC00; // U+DC80..U+DCFF: a kept byte 0x80..0xFF

// A kept byte is a low surrogate on its own; after a high one it is half of a character.
bool isKept(const QString &path, qsizetype at)
{
    const char16_t u = path.at(at).unicode();
    return u >= kKeptByte + 0x80 && u <= kKeptByte + 0xFF &&
           !(at > 0 && path.at(at - 1).isHighSurrogate());
}

// The length of the UTF-8 sequence at `at`, or 0 when none starts there.
qsizetype utf8Sequence(const QByteArray &bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    qsizetype length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    if (length == 0 || at + length > bytes.size())
        return 0;
    for (qsizetype i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
    const unsigned char second = byte(at + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

} // namespace

QString PathFromNative(const QByteArray &name)
{
    QString text;
    text.reserve(name.size());
    for (qsizetype at = 0; at < name.size();) {
        const qsizetype length = utf8Sequence(name, at);
        if (length == 0) {
            text += QChar(char16_t(kKeptByte + static_cast<unsigned char>(name.at(at))));
            ++at;
            continue;
        }
        text += QString::fromUtf8(name.constData() + at, length);
        at += length;
    }
    return text;
}

QByteArray NativePath(const QString &path)
{
    if (PathIsText(path))
        return path.toUtf8();
    QByteArray bytes;
    qsizetype runStart = 0;
    for (qsizetype at = 0; at < path.size(); ++at) {
        if (!isKept(path, at))
            continue;
        bytes += QStringView(path).sliced(runStart, at - runStart).toUtf8();
        bytes += char(path.at(at).unicode() - kKeptByte);
        runStart = at + 1;
    }
    return bytes + QStringView(path).sliced(runStart).toUtf8();
}

bool PathIsText(const QString &path)
{
    for (qsizetype at = 0; at < path.size(); ++at)
        if (isKept(path, at))
            return false;
    return true;
}
