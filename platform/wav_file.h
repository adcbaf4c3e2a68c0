// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the monitor's sound files.
//
// A sound file is whatever libsndfile reads from a file's bytes alone: RIFF "WAVE" in any
// coding it knows (8, 16, 24 and 32-bit PCM, 32 and 64-bit float, mu-law, A-law, IMA and
// Microsoft ADPCM, GSM 6.10 and more) and the other containers it recognises by their
// contents. Whatever the coding, the sound comes out as what every ALSA device takes:
// signed 16-bit samples, interleaved, one or two channels (more are mixed down to one), at
// the file's own rate. No widgets, no files: the caller passes the bytes, or a way to read
// them, so a large file is never held twice.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct WavSound
{
    int channels = 0;                  // 1 or 2
    int sampleRate = 0;                // frames per second
    std::vector<std::int16_t> samples; // whole frames, interleaved

    std::size_t frameCount() const { return samples.size() / std::size_t(channels); }
    std::size_t byteSize() const { return samples.size() * sizeof(std::int16_t); }
};

// Why a file gives no sound, in the words of a system error ("Format not recognised").
struct WavFailure
{
    std::string reason;
};

// A sound decodes to at most this many bytes of samples (about twelve minutes of 44.1 kHz
// stereo); anything longer is not an alert sound and is refused rather than held.
inline constexpr std::size_t kMaxDecodedBytes = 128u * 1024 * 1024;

// Where a sound's bytes come from: how many there are, and a read of up to `count` bytes at
// `offset` into `out` that gives how many it read (fewer only at the end), or -1 with errno
// set when the bytes cannot be had.
struct WavSource
{
    std::int64_t size = 0;
    std::function<std::int64_t(std::int64_t offset, void *out, std::int64_t count)> read;
};

// The sound a file holds, or why there is none. A file cut short plays what is there.
std::variant<WavSound, WavFailure> decodeWav(const WavSource &source,
                                             std::size_t maxDecodedBytes = kMaxDecodedBytes);
std::variant<WavSound, WavFailure> decodeWav(std::string_view bytes,
                                             std::size_t maxDecodedBytes = kMaxDecodedBytes);
