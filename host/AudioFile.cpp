#include "AudioFile.h"

#include "HostSupport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

AudioFileReader::AudioFileReader(const std::string& path, const char* what) : mPath(path) {
    mFile = sf_open(path.c_str(), SFM_READ, &mInfo);
    if (mFile == nullptr) {
        throw InputError(std::string("cannot read ") + what + " " + path + ": " + sf_strerror(nullptr));
    }
    if (mInfo.channels != 1 && mInfo.channels != 2) {
        sf_close(mFile);
        throw InputError(std::string(what) + " " + path + " has " + std::to_string(mInfo.channels) +
                         " channels; only mono and stereo files are taken");
    }
}

AudioFileReader::~AudioFileReader() {
    sf_close(mFile);
}

size_t AudioFileReader::read(size_t frames, float* left, float* right) {
    mInterleaved.resize(frames * static_cast<size_t>(mInfo.channels));
    const sf_count_t got = sf_readf_float(mFile, mInterleaved.data(), static_cast<sf_count_t>(frames));
    const auto count = static_cast<size_t>(got > 0 ? got : 0);
    const size_t step = static_cast<size_t>(mInfo.channels);
    for (size_t k = 0; k < count; ++k) {
        left[k] = mInterleaved[k * step];
        right[k] = mInterleaved[k * step + step - 1];
    }
    return count;
}

StereoAudio readWholeAudio(const std::string& path, const char* what) {
    AudioFileReader reader(path, what);
    StereoAudio audio;
    audio.sampleRate = reader.sampleRate();
    audio.left.resize(static_cast<size_t>(reader.frames()));
    audio.right.resize(audio.left.size());
    audio.left.resize(reader.read(audio.left.size(), audio.left.data(), audio.right.data()));
    audio.right.resize(audio.left.size());
    return audio;
}

// ---- pending files

namespace {

// The temporary files in the making, so an interrupted run (Ctrl-C) removes them too.
constexpr int kMaxPendingFiles = 4;
std::atomic<const char*> pendingPaths[kMaxPendingFiles];

void removePendingFilesAndStop(int signal) {
    for (std::atomic<const char*>& path : pendingPaths) {
        if (const char* name = path.load(); name != nullptr) {
            unlink(name);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void trackPending(const char* path, bool pending) {
    static const bool handlersInstalled = [] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            std::signal(signal, removePendingFilesAndStop);
        }
        return true;
    }();
    (void)handlersInstalled;
    for (std::atomic<const char*>& slot : pendingPaths) {
        const char* expected = pending ? nullptr : path;
        if (slot.compare_exchange_strong(expected, pending ? path : nullptr)) {
            return;
        }
    }
}

} // namespace

PendingFile::PendingFile(std::string path)
    : mPath(std::move(path)), mTemporaryPath(mPath + ".partial-XXXXXX") {
    mDescriptor = mkstemp(mTemporaryPath.data());
    if (mDescriptor < 0) {
        throw InputError("cannot write " + mPath + ": " + std::strerror(errno));
    }
    trackPending(mTemporaryPath.c_str(), true);
}

PendingFile::~PendingFile() {
    if (mDescriptor >= 0) {
        close(mDescriptor);
    }
    trackPending(mTemporaryPath.c_str(), false);
    if (!mCommitted) {
        unlink(mTemporaryPath.c_str());
    }
}

int PendingFile::releaseDescriptor() {
    const int descriptor = mDescriptor;
    mDescriptor = -1;
    return descriptor;
}

void PendingFile::writeAll(const std::string& content) {
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(mDescriptor, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw InputError("cannot write " + mPath + ": " + std::strerror(errno));
        }
        written += static_cast<size_t>(n);
    }
}

void PendingFile::commit() {
    if (mDescriptor >= 0) {
        close(mDescriptor);
        mDescriptor = -1;
    }
    // mkstemp makes the file readable by its owner only; give it the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(mTemporaryPath.c_str(), 0666 & ~mask);
    if (std::rename(mTemporaryPath.c_str(), mPath.c_str()) != 0) {
        throw InputError("cannot write " + mPath + ": " + std::strerror(errno));
    }
    mCommitted = true;
}

// ---- writing audio

namespace {

constexpr int kFallbackFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

SNDFILE* openForWriting(int descriptor, int sampleRate, int format) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    info.format = format;
    if (!sf_format_check(&info)) {
        return nullptr;
    }
    return sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
}

} // namespace

AudioFileWriter::AudioFileWriter(const std::string& path, int sampleRate, int preferredFormat)
    : mPending(path), mFormat(preferredFormat) {
    mFile = openForWriting(mPending.descriptor(), sampleRate, preferredFormat);
    if (mFile == nullptr) {
        mKeptPreferred = false;
        mFormat = kFallbackFormat;
        // Start over in case a refused open wrote anything.
        if (ftruncate(mPending.descriptor(), 0) == 0 && lseek(mPending.descriptor(), 0, SEEK_SET) == 0) {
            mFile = openForWriting(mPending.descriptor(), sampleRate, kFallbackFormat);
        }
    }
    if (mFile == nullptr) {
        throw InputError("cannot write " + path + ": " + sf_strerror(nullptr));
    }
    // Integer formats clip what lies beyond full scale instead of wrapping it round.
    sf_command(mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter() {
    sf_close(mFile);
}

void AudioFileWriter::write(const float* left, const float* right, size_t frames) {
    mInterleaved.resize(2 * frames);
    for (size_t k = 0; k < frames; ++k) {
        mInterleaved[2 * k] = left[k];
        mInterleaved[2 * k + 1] = right[k];
    }
    if (sf_writef_float(mFile, mInterleaved.data(), static_cast<sf_count_t>(frames)) !=
        static_cast<sf_count_t>(frames)) {
        throw InputError("cannot write " + mPending.path() + ": " + sf_strerror(mFile));
    }
}

void AudioFileWriter::commit() {
    const int closed = sf_close(mFile);
    mFile = nullptr;
    if (closed != 0) {
        throw InputError("cannot write " + mPending.path() + ": " + sf_error_number(closed));
    }
    mPending.commit();
}

std::string formatDescription(int format) {
    const auto name = [](int command, int code) -> std::string {
        SF_FORMAT_INFO info{};
        info.format = code;
        return sf_command(nullptr, command, &info, sizeof info) == 0 && info.name != nullptr
                   ? info.name
                   : "format " + std::to_string(code);
    };
    return name(SFC_GET_FORMAT_INFO, format & SF_FORMAT_TYPEMASK) + ", " +
           name(SFC_GET_FORMAT_INFO, format & SF_FORMAT_SUBMASK);
}
