#include "AudioFile.h"

#include "DeclaredFrames.h"
#include "HostSupport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// libsndfile's text for an error code without its decoration: "System error : No such file or
// directory." reads "No such file or directory".
std::string soundFileText(int code) {
    std::string text = sf_error_number(code);
    for (const std::string_view prefix : {"System error : ", "Error : "}) {
        if (text.starts_with(prefix)) {
            text.erase(0, prefix.size());
        }
    }
    while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) {
        text.pop_back();
    }
    return text;
}

// Why libsndfile could not open a file for reading, in the host's words.
std::string readFailure(int code) {
    switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT:
        return "it is not audio in a format libsndfile reads";
    case SF_ERR_MALFORMED_FILE:
        return "it is a damaged audio file";
    case SF_ERR_UNSUPPORTED_ENCODING:
        return "its audio is in an encoding libsndfile cannot read";
    default:
        return soundFileText(code);
    }
}

} // namespace

AudioFileReader::AudioFileReader(const std::string& path, const char* what) : mPath(path) {
    const auto fail = [&](const std::string& why) {
        sf_close(mFile);
        if (mDescriptor >= 0) {
            close(mDescriptor);
        }
        throw InputError(std::string("cannot read ") + what + " " + quoted(path) + ": " + why);
    };
    mDescriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (mDescriptor < 0) {
        fail(std::strerror(errno));
    }
    struct stat status {};
    if (fstat(mDescriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        fail("it is a folder");
    }
    mFile = sf_open_fd(mDescriptor, SFM_READ, &mInfo, SF_FALSE);
    if (mFile == nullptr) {
        fail(readFailure(sf_error(nullptr)));
    }
    if (mInfo.channels != 1 && mInfo.channels != 2) {
        fail("it has " + std::to_string(mInfo.channels) + " channels; only mono and stereo files are taken");
    }
    mHeaderFrames =
        std::max<int64_t>(framesOfCutFile(mDescriptor, mInfo.format & SF_FORMAT_TYPEMASK), mInfo.frames);
}

FileStrings AudioFileReader::strings() const {
    FileStrings strings;
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type) {
        if (const char* text = sf_get_string(mFile, type); text != nullptr && *text != '\0') {
            strings.emplace_back(type, text);
        }
    }
    return strings;
}

AudioFileReader::~AudioFileReader() {
    sf_close(mFile);
    close(mDescriptor);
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
    if (audio.frames() == 0) {
        throw InputError(std::string(what) + " " + path + " holds no audio");
    }
    return audio;
}

void checkSidechainRate(const std::string& path, int sidechainRate, int inputRate) {
    if (sidechainRate != inputRate) {
        throw InputError("sidechain " + path + " runs at " + std::to_string(sidechainRate) +
                         " Hz, the input at " + std::to_string(inputRate) + " Hz");
    }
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

// Endings that libsndfile's own list of containers gives otherwise or not at all: it names Ogg
// ".oga" and lists three containers under ".wav".
constexpr std::pair<std::string_view, int> kEndings[] = {
    {"wav", SF_FORMAT_WAV},
    {"aif", SF_FORMAT_AIFF},
    {"aifc", SF_FORMAT_AIFF}, // AIFF-C: libsndfile writes that form where the sample type needs it
    {"ogg", SF_FORMAT_OGG},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};

// The container (and, for some endings, the sample type) a file name's ending says; 0 for none.
int formatOfEnding(const std::string& path) {
    std::string ending = std::filesystem::path(path).extension().string();
    if (ending.size() < 2) {
        return 0;
    }
    ending.erase(0, 1);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [name, format] : kEndings) {
        if (ending == name) {
            return format;
        }
    }
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension != nullptr &&
            ending == info.extension) {
            return info.format;
        }
    }
    return 0;
}

// libsndfile's name for a container or a sample type.
std::string formatName(int code) {
    SF_FORMAT_INFO info{};
    info.format = code;
    return sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr
               ? info.name
               : "format " + std::to_string(code);
}

} // namespace

int outputFormat(const std::string& path, int sampleRate, int sampleFormat, int channels) {
    const int named = formatOfEnding(path);
    if (named == 0) {
        throw InputError(
            "cannot write " + path +
            ": libsndfile writes no audio format of its name's ending (give .wav, .aiff, .flac, .ogg, ...)");
    }
    const int container = named & SF_FORMAT_TYPEMASK;
    const int sampleTypes[] = {named & SF_FORMAT_SUBMASK,
                               sampleFormat & SF_FORMAT_SUBMASK,
                               SF_FORMAT_FLOAT,
                               SF_FORMAT_PCM_24,
                               SF_FORMAT_PCM_16,
                               SF_FORMAT_VORBIS,
                               SF_FORMAT_OPUS};
    for (const int sampleType : sampleTypes) {
        const bool floatWav =
            container == SF_FORMAT_WAV && (sampleType == SF_FORMAT_FLOAT || sampleType == SF_FORMAT_DOUBLE);
        SF_INFO info{};
        info.samplerate = sampleRate;
        info.channels = channels;
        info.format = (floatWav ? SF_FORMAT_WAVEX : container) | sampleType;
        if (sampleType != 0 && sf_format_check(&info)) {
            return info.format;
        }
    }
    throw InputError("cannot write " + path + ": libsndfile writes no " +
                     (channels == 1 ? "mono " : "stereo ") + formatName(container) + " at " +
                     std::to_string(sampleRate) + " Hz");
}

namespace {

// The bits of a PCM sample type, which libsndfile writes from the top bits of ints, exactly; 0
// for the others (floats, and the compressed types, which take floats: its ALAC does not keep
// ints of 20 bits and more).
int integerBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    default:
        return 0;
    }
}

// The sample rounded to the nearest of `bits` steps (half away from zero), clipped at full
// scale (and counted in `clipped` if it was), in the top bits of an int.
int integerSample(float sample, int bits, size_t& clipped) {
    const double steps = std::ldexp(1.0, bits - 1);
    const double rounded = std::isnan(sample) ? 0.0 : std::round(sample * steps);
    const double kept = std::clamp(rounded, -steps, steps - 1.0);
    clipped += kept != rounded ? 1 : 0;
    return static_cast<int>(static_cast<int64_t>(kept) * (int64_t{1} << (32 - bits)));
}

// The sample clipped at full scale (and counted in `clipped` if it was), for the types that
// libsndfile encodes from floats as they come, beyond full scale too (mu-law, A-law, ...).
float fullScaleSample(float sample, size_t& clipped) {
    clipped += std::fabs(sample) > 1.0f ? 1 : 0;
    return std::clamp(sample, -1.0f, 1.0f);
}

// True for a sample type that holds nothing beyond full scale: all but floats and the lossy
// codecs, which take floats as they come.
bool clipsAtFullScale(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
        return false;
    default:
        return true;
    }
}

} // namespace

bool writesEmptyFiles(int format) {
    return (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC &&
           (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG && (format & SF_FORMAT_SUBMASK) != SF_FORMAT_OPUS;
}

AudioFileWriter::AudioFileWriter(const std::string& path, int sampleRate, int format, int channels,
                                 const FileStrings& strings)
    : mPending(path), mChannels(channels), mIntegerBits(integerBits(format)),
      mClips(clipsAtFullScale(format)) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    mFile = sf_open_fd(mPending.descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (mFile == nullptr) {
        throw InputError("cannot write " + path + ": " + soundFileText(sf_error(nullptr)));
    }
    // What lies beyond full scale is clipped, not wrapped round, where libsndfile converts.
    sf_command(mFile, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    for (const auto& [type, text] : strings) {
        sf_set_string(mFile, type, text.c_str()); // refused where the format has no place for it
    }
}

AudioFileWriter::~AudioFileWriter() {
    sf_close(mFile);
}

void AudioFileWriter::write(const float* left, const float* right, size_t frames) {
    const float* channels[] = {left, right};
    const auto count = static_cast<size_t>(mChannels);
    sf_count_t written = 0;
    if (mIntegerBits > 0) {
        mInterleavedIntegers.resize(count * frames);
        for (size_t k = 0; k < frames; ++k) {
            for (size_t c = 0; c < count; ++c) {
                mInterleavedIntegers[count * k + c] =
                    integerSample(channels[c][k], mIntegerBits, mClippedSamples);
            }
        }
        written = sf_writef_int(mFile, mInterleavedIntegers.data(), static_cast<sf_count_t>(frames));
    } else {
        mInterleaved.resize(count * frames);
        for (size_t k = 0; k < frames; ++k) {
            for (size_t c = 0; c < count; ++c) {
                mInterleaved[count * k + c] =
                    mClips ? fullScaleSample(channels[c][k], mClippedSamples) : channels[c][k];
            }
        }
        written = sf_writef_float(mFile, mInterleaved.data(), static_cast<sf_count_t>(frames));
    }
    if (written != static_cast<sf_count_t>(frames)) {
        throw InputError("cannot write " + mPending.path() + ": " + soundFileText(sf_error(mFile)));
    }
}

void AudioFileWriter::commit() {
    const int closed = sf_close(mFile);
    mFile = nullptr;
    if (closed != 0) {
        throw InputError("cannot write " + mPending.path() + ": " + soundFileText(closed));
    }
    mPending.commit();
}

std::string formatDescription(int format) {
    return formatName(format & SF_FORMAT_TYPEMASK) + ", " + sampleFormatName(format);
}

std::string sampleFormatName(int format) {
    return formatName(format & SF_FORMAT_SUBMASK);
}
