// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound.h"

#include "pulse_outputs.h"
#include "safe_file.h"
#include "wav_file.h"

#include <QFile>

#include <alsa/asoundlib.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

#ifndef ZENTROVA_SOUND_DIR
#define ZENTROVA_SOUND_DIR "/usr/share/zentrova/sounds"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Alert sounds are short; anything bigger than this is not one of ours and is not read.
constexpr off_t kMaxFileBytes = 64 * 1024 * 1024;
// Decoded sounds kept for their next play: room for the monitor's three at their largest
// size, and no more whatever the station's folder holds.
constexpr std::size_t kCacheBytes = 192u * 1024 * 1024;
// After the device failed to open, the next try waits this long unless the sound setup
// changed meanwhile: a machine without sound must not pay for a fresh open at every
// report of a lasting fault.
constexpr auto kRetryPause = 3s;
// Each write is this long, so a newer request is seen within about this time.
constexpr unsigned kChunkMs = 20;
// Device buffer: long enough to ride over a busy machine, short enough that a sound that
// is cut off stops at once.
constexpr unsigned kLatencyUs = 100000;
// A device that takes no data for this long is treated as gone.
constexpr auto kStallLimit = 2s;
// A device left open keeps a sound card from other programs where nothing mixes; one
// quiet this long is closed (the alarm of a lasting fault restarts ten times a second, so
// the device stays open while it sounds).
constexpr auto kIdleClose = 5s;
// How long the owner waits for the worker at destruction before leaving it behind.
constexpr auto kJoinLimit = 500ms;
// How long the sound server may take to say which outputs it has. A local server answers
// in a few milliseconds; one that does not answer in this time is as good as none.
constexpr auto kServerAnswerLimit = 1000ms;

// alsa-lib prints its complaints (no card, no server, bad configuration) to stderr; a
// machine without sound would print them at every play. The player fails silently instead.
void dropAlsaMessage(const char *, int, const char *, int, const char *, ...) {}

void silenceAlsa()
{
    static std::once_flag silenced;
    std::call_once(silenced, [] { snd_lib_error_set_handler(dropAlsaMessage); });
}

// What the window thread and the worker share. Only plain data, so a worker left behind
// by its owner (an audio system that never answers) keeps a valid object to look at.
struct Requests
{
    std::mutex mutex;
    std::condition_variable wake;
    std::string pending;          // the latest name asked for
    std::string device;           // the device chosen; empty: ALSA's default
    std::uint64_t generation = 0; // grows with every request
    bool quit = false;
    bool finished = false;
};

// What identifies one version of a file: a rewrite changes its size or a time stamp (even a
// rewrite that restores the old modification time changes the status-change time), and a
// file replaced by another changes its inode.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0; // nanoseconds
    std::int64_t changed = 0;

    explicit FileStamp(const struct stat &info)
        : device(info.st_dev)
        , inode(info.st_ino)
        , size(info.st_size)
        , modified(std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec)
        , changed(std::int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec)
    {
    }
    FileStamp() = default;
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// A sound file's decoded sound, or why it has none, and the version of the file that gave
// it. The file is read as it is decoded, never held whole besides its sound.
struct Decoded
{
    std::shared_ptr<const WavSound> sound;
    std::string failure; // empty when decoded
    FileStamp stamp;
};

Decoded decodeFile(const std::string &path)
{
    Decoded result;
    // As every station file: a fifo in place of a sound cannot hold the worker, a link to a
    // serial line is never opened, another user's link is not followed.
    int fd = -1;
    if (const FileFault fault = OpenRegularFile(QFile::decodeName(QByteArray::fromStdString(path)),
                                                OpenFor::Reading, fd)) {
        result.failure = fault.describe().toStdString();
        return result;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        result.failure = std::strerror(errno);
    } else if (info.st_size > kMaxFileBytes) {
        result.failure = "Larger than " + std::to_string(kMaxFileBytes / (1024 * 1024)) + " MiB";
    } else {
        result.stamp = FileStamp(info);
        const WavSource source{
            std::int64_t(info.st_size), [fd](std::int64_t offset, void *out, std::int64_t count) {
                for (;;) {
                    const ssize_t n = ::pread(fd, out, std::size_t(count), off_t(offset));
                    if (n >= 0 || errno != EINTR)
                        return std::int64_t(n);
                }
            }};
        auto decoded = decodeWav(source);
        if (auto *sound = std::get_if<WavSound>(&decoded))
            result.sound = std::make_shared<const WavSound>(std::move(*sound));
        else
            result.failure = std::get<WavFailure>(decoded).reason;
    }
    ::close(fd);
    return result;
}

// The state of everything whose change may bring a sound device back: the ALSA
// configuration files and folders, the sound card nodes and the sound servers' sockets.
// Taken at a failed open and compared at the next request; a few stat calls cost nothing
// next to an open.
class SoundSetup
{
public:
    static SoundSetup now()
    {
        SoundSetup setup;
        for (const std::string &path : watchedPaths()) {
            struct stat info = {};
            const bool there = ::stat(path.c_str(), &info) == 0;
            setup.m_entries.push_back({path, there, there ? FileStamp(info) : FileStamp()});
        }
        return setup;
    }
    friend bool operator==(const SoundSetup &, const SoundSetup &) = default;

private:
    struct Entry
    {
        std::string path;
        bool there = false;
        FileStamp stamp;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    static std::string environment(const char *name)
    {
        const char *value = std::getenv(name);
        return value ? value : "";
    }

    static std::vector<std::string> watchedPaths()
    {
        std::vector<std::string> paths;
        std::string top = environment("ALSA_CONFIG_PATH");
        if (top.empty())
            top = "/usr/share/alsa/alsa.conf";
        std::istringstream tops(top);
        for (std::string path; std::getline(tops, path, ':');)
            paths.push_back(path);
        paths.insert(paths.end(), {"/etc/asound.conf", "/etc/alsa/conf.d",
                                   "/usr/share/alsa/alsa.conf.d", "/dev/snd"});
        const std::string home = environment("HOME");
        std::string config = environment("XDG_CONFIG_HOME");
        if (config.empty() && !home.empty())
            config = home + "/.config";
        if (!home.empty())
            paths.push_back(home + "/.asoundrc");
        if (!config.empty())
            paths.push_back(config + "/alsa/asoundrc");
        // A sound server that starts or restarts makes its socket anew.
        std::istringstream servers(environment("PULSE_SERVER"));
        for (std::string server; servers >> server;) {
            if (server.rfind("unix:", 0) == 0)
                paths.push_back(server.substr(5));
            else if (server.rfind('/', 0) == 0)
                paths.push_back(server);
        }
        if (const std::string runtime = environment("PULSE_RUNTIME_PATH"); !runtime.empty())
            paths.push_back(runtime + "/native");
        if (const std::string runtime = environment("XDG_RUNTIME_DIR"); !runtime.empty()) {
            paths.push_back(runtime + "/pulse/native");
            paths.push_back(runtime + "/pipewire-0");
        }
        return paths;
    }

    std::vector<Entry> m_entries;
};

// The name the program was started by, for its messages.
std::string programName()
{
    std::string name = program_invocation_short_name;
    return name.empty() ? std::string("sound") : name;
}

// Everything that touches ALSA runs here, on the worker thread, and nowhere else.
class Worker
{
public:
    Worker(std::shared_ptr<Requests> requests, std::vector<std::string> folders)
        : m_requests(std::move(requests))
        , m_folders(std::move(folders))
    {
    }

    void run()
    {
        silenceAlsa();

        std::unique_lock lock(m_requests->mutex);
        std::uint64_t handled = 0;
        const auto woken = [&] { return m_requests->quit || m_requests->generation != handled; };
        for (;;) {
            if (!m_pcm) {
                m_requests->wake.wait(lock, woken);
            } else if (!m_requests->wake.wait_for(lock, kIdleClose, woken)) {
                lock.unlock();
                closeDevice();
                lock.lock();
                continue;
            }
            if (m_requests->quit)
                break;
            handled = m_requests->generation;
            const std::string name = m_requests->pending;
            const std::string device = m_requests->device;
            lock.unlock();
            useDevice(device);
            playRequest(name, handled);
            lock.lock();
        }
        lock.unlock();
        closeDevice();
        lock.lock();
        m_requests->finished = true;
        lock.unlock();
        m_requests->wake.notify_all();
    }

private:
    enum class Outcome
    {
        Done,
        FailedBeforeSound,
        Failed
    };

    bool superseded(std::uint64_t generation)
    {
        std::lock_guard lock(m_requests->mutex);
        return m_requests->quit || m_requests->generation != generation;
    }

    // Sleeps up to `time`, waking at once for a newer request. True when one came.
    bool waitForNewer(std::uint64_t generation, std::chrono::milliseconds time)
    {
        std::unique_lock lock(m_requests->mutex);
        return m_requests->wake.wait_for(
            lock, time, [&] { return m_requests->quit || m_requests->generation != generation; });
    }

    struct Cached
    {
        FileStamp stamp;
        std::shared_ptr<const WavSound> sound; // null: the file cannot be played
        std::uint64_t lastUse = 0;
    };

    // The first folder holding the file decides: a station's own sound overrides the
    // installed one even when it cannot be played.
    std::shared_ptr<const WavSound> load(const std::string &name)
    {
        if (name.empty())
            return nullptr;
        std::vector<std::string> candidates;
        if (name.find('/') != std::string::npos) {
            candidates.push_back(name);
        } else {
            for (const std::string &folder : m_folders)
                candidates.push_back(folder.empty() ? name : folder + '/' + name);
        }
        for (const std::string &path : candidates) {
            struct stat info = {};
            if (::stat(path.c_str(), &info) != 0)
                continue;
            return loadFound(path, FileStamp(info));
        }
        return nullptr;
    }

    // A file plays from what was decoded of it until it changes; a file that cannot be
    // played is not read again either until it changes.
    std::shared_ptr<const WavSound> loadFound(const std::string &path, const FileStamp &seen)
    {
        ++m_uses;
        if (const auto hit = m_cache.find(path);
            hit != m_cache.end() && hit->second.stamp == seen) {
            hit->second.lastUse = m_uses;
            return hit->second.sound;
        }
        m_cache.erase(path);
        // Reading a large file takes a while; the sound playing would be cut off by this one
        // anyway, so it stops now rather than play on meanwhile.
        if (m_pcm)
            snd_pcm_drop(m_pcm);
        Decoded decoded = decodeFile(path);
        const std::string &failure = decoded.failure;
        if (!failure.empty() && decoded.stamp == FileStamp())
            decoded.stamp = seen;
        const std::shared_ptr<const WavSound> sound = decoded.sound;
        if (!failure.empty())
            reportUnplayable(path, failure);
        m_cache[path] = Cached{decoded.stamp, sound, m_uses};
        trimCache(path);
        return sound;
    }

    // Oldest first, never the sound about to play.
    void trimCache(const std::string &keep)
    {
        for (;;) {
            std::size_t total = 0;
            auto oldest = m_cache.end();
            for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
                total += it->second.sound ? it->second.sound->byteSize() : 0;
                if (it->first != keep &&
                    (oldest == m_cache.end() || it->second.lastUse < oldest->second.lastUse))
                    oldest = it;
            }
            if (total <= kCacheBytes || oldest == m_cache.end())
                return;
            m_cache.erase(oldest);
        }
    }

    // The one thing the player ever says: a sound the user supplied that cannot be played,
    // once per file and run, so a lasting fault does not flood the terminal or the journal.
    void reportUnplayable(const std::string &path, const std::string &reason)
    {
        std::string shown = path;
        if (shown.front() != '/') {
            char here[4096];
            if (::getcwd(here, sizeof here))
                shown = std::string(here) + '/' + shown;
        }
        if (!m_reported.insert(shown).second)
            return;
        std::fprintf(stderr, "%s: cannot play %s: %s\n", programName().c_str(), shown.c_str(),
                     reason.c_str());
        std::fflush(stderr);
    }

    void playRequest(const std::string &name, std::uint64_t generation)
    {
        const std::shared_ptr<const WavSound> sound = load(name);
        if (!sound) {
            // Still a new sound: whatever was left on the device stops.
            if (m_pcm)
                snd_pcm_drop(m_pcm);
            return;
        }
        // A device kept open since the last sound may have lost its server meanwhile; such
        // a failure before any sound got out earns one fresh open.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const bool reused = m_pcm != nullptr;
            if (!m_pcm && !openDevice())
                return;
            const Outcome outcome = playSound(*sound, generation);
            if (outcome == Outcome::Done)
                return;
            closeDevice();
            if (!reused) {
                // A device that opens but takes nothing is no better than none.
                if (outcome == Outcome::FailedBeforeSound)
                    m_failedOpen = Clock::now();
                return;
            }
            if (outcome == Outcome::Failed)
                return;
        }
    }

    bool openDevice()
    {
        const SoundSetup setup = SoundSetup::now();
        if (m_failedOpen && setup == m_setupAtOpen && Clock::now() - *m_failedOpen < kRetryPause)
            return false;
        // After a failure the audio setup may have changed (a sound server started late or
        // restarted), and alsa-lib would otherwise keep the configuration it read first.
        if (m_configStale) {
            snd_config_update_free_global();
            m_configStale = false;
        }
        m_setupAtOpen = setup;
        if (const std::optional<std::string> missing = chosenDeviceMissing()) {
            m_failedOpen = Clock::now();
            sayGone(*missing);
            return false;
        }
        snd_pcm_t *pcm = nullptr;
        const std::string name = m_device.empty() ? std::string("default") : m_device;
        if (const int error =
                snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
            error < 0) {
            m_configStale = true;
            m_failedOpen = Clock::now();
            // A machine without sound says nothing; a device the operator chose does.
            if (!m_device.empty())
                sayGone(snd_strerror(error));
            return false;
        }
        m_failedOpen.reset();
        m_goneSaid = false;
        m_pcm = pcm;
        return true;
    }

    // A new choice counts from its first sound: the old device goes, and the new one is
    // tried at once, whatever the old one's failures were.
    void useDevice(const std::string &device)
    {
        if (device == m_device)
            return;
        closeDevice();
        m_device = device;
        m_failedOpen.reset();
        m_goneSaid = false;
    }

    // Why the chosen server output or card is not there; nothing when it is, or when the
    // name is of a kind that can only be tried by opening it.
    std::optional<std::string> chosenDeviceMissing() const
    {
        const SoundDeviceTarget target = ParseSoundDevice(QString::fromStdString(m_device));
        switch (target.kind) {
        case SoundDeviceTarget::Kind::ServerOutput: {
            const std::optional<std::vector<PulseOutput>> outputs =
                pulseOutputs(kServerAnswerLimit);
            if (!outputs)
                return std::string("no sound server answers");
            const std::string wanted = target.name.toStdString();
            for (const PulseOutput &output : *outputs) {
                if (output.name == wanted)
                    return std::nullopt;
            }
            return std::string("the sound server has no such output");
        }
        case SoundDeviceTarget::Kind::Card:
            if (snd_card_get_index(target.name.toLocal8Bit().constData()) < 0)
                return std::string("no such sound card");
            return std::nullopt;
        default:
            return std::nullopt;
        }
    }

    // Once until the device opens again, so a lasting fault's alarm does not flood the
    // terminal or the journal.
    void sayGone(const std::string &reason)
    {
        if (m_goneSaid)
            return;
        m_goneSaid = true;
        const QString line = SoundDeviceGoneMessage(QString::fromStdString(programName()),
                                                    QString::fromStdString(m_device),
                                                    QString::fromStdString(reason));
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
    }

    void closeDevice()
    {
        if (!m_pcm)
            return;
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
        m_channels = 0;
        m_rate = 0;
        m_configStale = true;
    }

    // A sound that restarts ten times a second keeps its device set up: only a sound of
    // another shape sets the device up again.
    bool prepareFor(const WavSound &sound)
    {
        snd_pcm_drop(m_pcm);
        if (m_channels == sound.channels && m_rate == sound.sampleRate)
            return snd_pcm_prepare(m_pcm) == 0;
        m_channels = 0;
        m_rate = 0;
        if (snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                               unsigned(sound.channels), unsigned(sound.sampleRate), 1,
                               kLatencyUs) < 0)
            return false;
        m_channels = sound.channels;
        m_rate = sound.sampleRate;
        return true;
    }

    Outcome playSound(const WavSound &sound, std::uint64_t generation)
    {
        if (!prepareFor(sound))
            return Outcome::FailedBeforeSound;

        const std::size_t channels = std::size_t(sound.channels);
        const std::size_t total = sound.frameCount();
        const std::size_t chunk =
            std::max<std::size_t>(1, std::size_t(sound.sampleRate) * kChunkMs / 1000);
        std::size_t done = 0;
        auto lastProgress = Clock::now();
        while (done < total) {
            if (superseded(generation)) {
                snd_pcm_drop(m_pcm);
                return Outcome::Done;
            }
            const snd_pcm_uframes_t count = std::min(chunk, total - done);
            const snd_pcm_sframes_t written =
                snd_pcm_writei(m_pcm, sound.samples.data() + done * channels, count);
            if (written == -EAGAIN || written == 0) {
                if (Clock::now() - lastProgress > kStallLimit)
                    return done == 0 ? Outcome::FailedBeforeSound : Outcome::Failed;
                snd_pcm_wait(m_pcm, int(kChunkMs));
                continue;
            }
            if (written < 0) {
                // An underrun (the machine was busy) is not a broken device: carry on.
                if (snd_pcm_recover(m_pcm, int(written), 1) == 0)
                    continue;
                return done == 0 ? Outcome::FailedBeforeSound : Outcome::Failed;
            }
            done += std::size_t(written);
            lastProgress = Clock::now();
        }
        return playOutTail(sound, generation);
    }

    // Everything is written; wait until the device has played it, so the end of a sound
    // is heard rather than dropped with the buffer.
    Outcome playOutTail(const WavSound &sound, std::uint64_t generation)
    {
        // A sound shorter than the device buffer has not started by itself.
        if (snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED && snd_pcm_start(m_pcm) < 0)
            return Outcome::Failed;
        const auto limit = Clock::now() + std::chrono::microseconds(kLatencyUs) + kStallLimit;
        for (;;) {
            const snd_pcm_state_t state = snd_pcm_state(m_pcm);
            if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_DRAINING)
                break;
            snd_pcm_sframes_t delay = 0;
            if (snd_pcm_delay(m_pcm, &delay) < 0 || delay <= 0 || Clock::now() > limit)
                break;
            const auto left = std::chrono::milliseconds(1 + delay * 1000 / sound.sampleRate);
            if (waitForNewer(generation, std::min(left, std::chrono::milliseconds(kChunkMs))))
                break;
        }
        snd_pcm_drop(m_pcm);
        return Outcome::Done;
    }

    std::shared_ptr<Requests> m_requests;
    std::vector<std::string> m_folders;
    std::string m_device; // the one in use; empty: ALSA's default
    bool m_goneSaid = false;
    snd_pcm_t *m_pcm = nullptr;
    int m_channels = 0; // the shape the device is set up for; 0 when it is not
    int m_rate = 0;
    bool m_configStale = false;
    std::optional<Clock::time_point> m_failedOpen;
    SoundSetup m_setupAtOpen;
    std::map<std::string, Cached> m_cache;
    std::uint64_t m_uses = 0;
    std::set<std::string> m_reported;
};

class AlsaSoundPlayer : public SoundPlayer
{
public:
    explicit AlsaSoundPlayer(const QStringList &folders)
        : m_requests(std::make_shared<Requests>())
    {
        for (const QString &folder : folders)
            m_folders.push_back(QFile::encodeName(folder).toStdString());
    }

    ~AlsaSoundPlayer() override
    {
        if (!m_thread.joinable())
            return;
        std::unique_lock lock(m_requests->mutex);
        m_requests->quit = true;
        m_requests->wake.notify_all();
        const bool finished =
            m_requests->wake.wait_for(lock, kJoinLimit, [&] { return m_requests->finished; });
        lock.unlock();
        // A worker stuck inside an audio system that never answers is left to the end of
        // the process rather than holding up the program's exit.
        if (finished)
            m_thread.join();
        else
            m_thread.detach();
    }

    void play(const QString &fileName) override
    {
        // The worker comes with the first sound: a station whose options ask for none keeps
        // one thread fewer for the whole run.
        if (!m_thread.joinable())
            m_thread = std::thread([requests = m_requests, paths = m_folders]() mutable {
                Worker(std::move(requests), std::move(paths)).run();
            });
        const std::string name = QFile::encodeName(fileName).toStdString();
        {
            std::lock_guard lock(m_requests->mutex);
            m_requests->pending = name;
            ++m_requests->generation;
        }
        m_requests->wake.notify_all();
    }

    void setDevice(const QString &device) override
    {
        std::lock_guard lock(m_requests->mutex);
        m_requests->device = device.trimmed().toStdString();
    }

private:
    std::shared_ptr<Requests> m_requests;
    std::vector<std::string> m_folders;
    std::thread m_thread;
};

// Whether ALSA knows a device named `name` among its hints: the server's outputs can only
// be played through ALSA's pulse plugin, so they are offered only where it is set up.
bool alsaHintsName(const char *name)
{
    void **hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return false;
    bool found = false;
    for (void **hint = hints; *hint && !found; ++hint) {
        char *hinted = snd_device_name_get_hint(*hint, "NAME");
        found = hinted && std::strcmp(hinted, name) == 0;
        std::free(hinted);
    }
    snd_device_name_free_hint(hints);
    return found;
}

QList<SoundCardDevice> cardDevices()
{
    QList<SoundCardDevice> devices;
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;) {
        snd_ctl_t *ctl = nullptr;
        const std::string control = "hw:" + std::to_string(card);
        if (snd_ctl_open(&ctl, control.c_str(), SND_CTL_NONBLOCK) < 0)
            continue;
        snd_ctl_card_info_t *info = nullptr;
        snd_pcm_info_t *pcmInfo = nullptr;
        if (snd_ctl_card_info_malloc(&info) == 0 && snd_pcm_info_malloc(&pcmInfo) == 0 &&
            snd_ctl_card_info(ctl, info) == 0) {
            const QString id = QString::fromLocal8Bit(snd_ctl_card_info_get_id(info));
            const QString name = QString::fromLocal8Bit(snd_ctl_card_info_get_name(info));
            for (int device = -1; snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0;) {
                snd_pcm_info_set_device(pcmInfo, unsigned(device));
                snd_pcm_info_set_subdevice(pcmInfo, 0);
                snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_PLAYBACK);
                // A capture-only device (a radio interface's receive side) is no output.
                if (snd_ctl_pcm_info(ctl, pcmInfo) < 0)
                    continue;
                devices.append(
                    {id, name, device, QString::fromLocal8Bit(snd_pcm_info_get_name(pcmInfo))});
            }
        }
        snd_pcm_info_free(pcmInfo);
        snd_ctl_card_info_free(info);
        snd_ctl_close(ctl);
    }
    return devices;
}

} // namespace

QStringList defaultSoundFolders()
{
    return {QString(), QStringLiteral(ZENTROVA_SOUND_DIR)};
}

std::unique_ptr<SoundPlayer> makeAlsaSoundPlayer(const QStringList &folders)
{
    return std::make_unique<AlsaSoundPlayer>(folders);
}

SoundDevices listSoundDevices()
{
    silenceAlsa();
    SoundDevices devices;
    if (alsaHintsName("pulse")) {
        if (const auto outputs = pulseOutputs(kServerAnswerLimit)) {
            for (const PulseOutput &output : *outputs)
                devices.outputs.append({QString::fromStdString(output.name),
                                        QString::fromStdString(output.description)});
        }
    }
    devices.cards = cardDevices();
    return devices;
}

SoundPlayer &systemSoundPlayer()
{
    static AlsaSoundPlayer player(defaultSoundFolders());
    return player;
}
