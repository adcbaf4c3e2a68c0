// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a fuzz target does when the unit under it breaks its promise: say which promise and
// on what input, then abort, which libFuzzer records as a crash with the input saved.

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

[[noreturn]] inline void contractBroken(const char *promise, const QByteArray &input,
                                        const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: broken: %s\n  input (hex): %s\n", file, line, promise,
                 input.toHex(' ').constData());
    std::abort();
}

// Checks a promise of the unit; `input` is what the target was given.
#define CONTRACT(condition, input)                                                                 \
    do {                                                                                           \
        if (!(condition))                                                                          \
            contractBroken(#condition, (input), __FILE__, __LINE__);                               \
    } while (false)

// Bytes in a heap block of exactly their size, seen as a QByteArray without a copy. A
// QByteArray of its own keeps a terminating NUL and may round its block up, so a read just
// past the end would go unseen; here the first byte past it is in ASan's red zone.
class ExactBytes
{
public:
    ExactBytes(const void *data, std::size_t size)
        : m_block(new char[size ? size : 1])
    {
        if (size)
            std::memcpy(m_block.get(), data, size);
        m_view = QByteArray::fromRawData(m_block.get(), qsizetype(size));
    }
    const QByteArray &bytes() const { return m_view; }

private:
    std::unique_ptr<char[]> m_block;
    QByteArray m_view;
};
