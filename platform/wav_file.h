#pragma once
// Reading the monitor's sound files.
//
// A sound file is a RIFF "WAVE" file: a 12-byte header ("RIFF", size, "WAVE") and then
// chunks, each a four-letter name, a little-endian 32-bit length and that many bytes (plus
// one pad byte when the length is odd). The "fmt " chunk gives the coding: plain PCM (tag 1,
// or tag 0xFFFE whose sub-format is PCM), 1 or 2 channels, 8-bit unsigned or 16-bit signed
// little-endian samples. The "data" chunk holds the interleaved frames. Everything else is
// refused, so the player never feeds the sound device something it would misplay.
// No widgets, no files: the caller passes the bytes it read.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct WavSound
{
    int channels = 0;                 // 1 or 2
    int bitsPerSample = 0;            // 8 or 16
    int sampleRate = 0;               // frames per second
    std::vector<std::uint8_t> frames; // whole frames only, as stored in the file

    int frameBytes() const { return channels * bitsPerSample / 8; }
    std::size_t frameCount() const { return frames.size() / std::size_t(frameBytes()); }
};

// The sound a file holds, or nothing for a file that is not a wav we can play. A "data"
// chunk that claims more bytes than the file has (a file cut short) plays what is there.
std::optional<WavSound> parseWav(std::string_view bytes);
