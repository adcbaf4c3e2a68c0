// SPDX-License-Identifier: GPL-3.0-or-later
// zentrova-wavs: writes the monitor's three default sounds into a folder. Each is a short
// sine tone of its own pitch (16-bit PCM, mono, 22050 Hz) with soft edges, so the station
// can tell an RX sequence, a TX sequence and an alarm apart by ear.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;

struct Tone
{
    const char *name;
    double hertz;
    double seconds;
};

void put16(std::vector<char> &out, std::uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

void put32(std::vector<char> &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

void putTag(std::vector<char> &out, const char *tag)
{
    out.insert(out.end(), tag, tag + 4);
}

std::vector<char> wave(const Tone &tone)
{
    const int samples = int(tone.seconds * kRate);
    const int fade = kRate / 100; // 10 ms in and out, so the tone starts and ends without a click
    const std::uint32_t dataBytes = std::uint32_t(samples) * 2;
    std::vector<char> out;
    putTag(out, "RIFF");
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    putTag(out, "data");
    put32(out, dataBytes);
    const double pi = std::acos(-1.0);
    for (int i = 0; i < samples; ++i) {
        double gain = 0.5;
        if (i < fade)
            gain *= double(i) / fade;
        else if (samples - i < fade)
            gain *= double(samples - i) / fade;
        const double value = gain * std::sin(2.0 * pi * tone.hertz * i / kRate);
        put16(out, std::uint16_t(std::int16_t(std::lround(value * 32767.0))));
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zentrova-wavs FOLDER\n");
        return 2;
    }
    const Tone tones[] = {
        {"T1_Long.wav", 660.0, 0.4},
        {"T6_Long.wav", 990.0, 0.4},
        {"Alm.wav", 1760.0, 0.6},
    };
    for (const Tone &tone : tones) {
        const std::string path = std::string(argv[1]) + "/" + tone.name;
        const std::vector<char> bytes = wave(tone);
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), std::streamsize(bytes.size()));
        if (!file) {
            std::fprintf(stderr, "zentrova-wavs: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
