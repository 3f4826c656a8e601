#pragma once

// Audio files through libsndfile: a reader of mono or stereo files block by block, and output files
// that appear under their name only once they are complete.

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The texts of a file that libsndfile carries (title, artist, comment, date, ...), by their
// SF_STR_ type.
using FileStrings = std::vector<std::pair<int, std::string>>;

// Stereo audio at a sample rate, held whole.
struct StereoAudio {
    std::vector<float> left;
    std::vector<float> right;
    int sampleRate = 0;
    size_t frames() const { return left.size(); }
};

// The whole of a mono or stereo file (a mono file on both channels), to be played round and round;
// InputError as the reader, and for a file that holds no audio.
StereoAudio readWholeAudio(const std::string& path, const char* what);
// InputError unless the sidechain file `path` runs at the input's sample rate.
void checkSidechainRate(const std::string& path, int sidechainRate, int inputRate);

// A mono or stereo file open for reading; InputError when it cannot be read or has other channels.
class AudioFileReader {
  public:
    AudioFileReader(const std::string& path, const char* what);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    const std::string& path() const { return mPath; }
    int sampleRate() const { return mInfo.samplerate; }
    int channels() const { return mInfo.channels; }
    int64_t frames() const { return mInfo.frames; }
    // The frames the file's header gives where that tells more than the file holds (a file whose
    // audio stops short), else frames().
    int64_t headerFrames() const { return mHeaderFrames; }
    int format() const { return mInfo.format; }
    FileStrings strings() const;

    // Reads the next `frames` into left and right (a mono file feeds both); returns the frames read.
    size_t read(size_t frames, float* left, float* right);

  private:
    std::string mPath;
    SF_INFO mInfo{};
    int64_t mHeaderFrames = 0;
    int mDescriptor = -1;
    SNDFILE* mFile = nullptr;
    std::vector<float> mInterleaved;
};

// A file written beside its final path under a temporary name and renamed over it by commit();
// dropped if the object goes away uncommitted, so a failed run never leaves a partial file.
class PendingFile {
  public:
    explicit PendingFile(std::string path); // InputError when the folder cannot take the file
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& path() const { return mPath; }
    int descriptor() const { return mDescriptor; }
    void writeAll(const std::string& content); // InputError on a write failure
    void commit();                             // InputError when the rename fails

  private:
    std::string mPath;
    std::string mTemporaryPath;
    int mDescriptor = -1;
    bool mCommitted = false;
};

// The libsndfile format a file of `channels` (1 or 2) named `path` is written in at the rate: the
// container its name's ending says (".wav", ".aiff", ".flac", ".ogg", ...), holding
// `sampleFormat`'s sample type where the container takes it, else the first it takes of 32-bit
// float, 24-bit and 16-bit PCM, Vorbis and Opus. Float WAV is written with the extensible header.
// InputError for a name whose ending libsndfile writes no container for.
int outputFormat(const std::string& path, int sampleRate, int sampleFormat, int channels);

// False for the formats of which libsndfile writes no file it reads back when it holds no audio
// (FLAC, MPEG, Opus).
bool writesEmptyFiles(int format);

// A mono or stereo audio file being written in `format` (as outputFormat gives it), with those of
// the texts its format holds. Integer samples are the float ones rounded to the nearest step and
// clipped at full scale, with no dither, so the same render always writes the same file; every
// sample type but floats and the lossy codecs' stops at full scale, and the samples beyond it are
// counted.
class AudioFileWriter {
  public:
    // InputError on failure.
    AudioFileWriter(const std::string& path, int sampleRate, int format, int channels,
                    const FileStrings& strings = {});
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Writes left and right, or left alone into a mono file. InputError on failure.
    void write(const float* left, const float* right, size_t frames);
    void commit(); // closes and renames
    // The samples written so far that lay beyond full scale and so were clipped (none in a float
    // file).
    size_t clippedSamples() const { return mClippedSamples; }

  private:
    PendingFile mPending;
    SNDFILE* mFile = nullptr;
    int mChannels;
    int mIntegerBits = 0; // of an integer sample type, else 0
    bool mClips;          // the sample type stops at full scale
    size_t mClippedSamples = 0;
    std::vector<float> mInterleaved;
    std::vector<int> mInterleavedIntegers;
};

// "WAV (Microsoft), Signed 16 bit PCM".
std::string formatDescription(int format);
// "Signed 16 bit PCM".
std::string sampleFormatName(int format);
