#pragma once
// What a fuzz target does when the unit under it breaks its promise: say which promise and
// on what input, then abort, which libFuzzer records as a crash with the input saved.

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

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
