// Audio for the host library: planar 64-bit channels at one sample rate, in memory
// (CAudioData) or in blocks (CAudioSource, CAudioSink); reading and writing audio files
// (libsndfile) block by block; the demo signal.
//
// Written files never replace what was there until they are whole: a writer writes a
// temporary file in the output's folder and renames it into place when it is done, and
// removes it when it is not (CFileReplacement).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/System/CFileReplacement.h"

namespace bvk {
class CError;
}

namespace bvk::host {

struct CAudioData {
  double sampleRate = 48000.0;
  std::vector<std::vector<double>> channels;  // all of one length
  // The channels' speaker positions as a WAVE channel mask (bit 0 front left, 1 front
  // right, 2 front centre, 3 LFE, 4 and 5 back left and right, 6 and 7 left and right
  // of centre, 8 back centre, 9 and 10 side left and right, ...), one bit a channel in
  // order; 0: the usual positions for the channel count (waveChannelMask).
  uint32_t channelMask = 0;

  int32_t channelCount() const { return static_cast<int32_t>(channels.size()); }
  int64_t frames() const { return channels.empty() ? 0 : static_cast<int64_t>(channels[0].size()); }
  void resize(int32_t channelCount, int64_t frames);
};

// A signal read in blocks, in order.
class CAudioSource {
 public:
  virtual ~CAudioSource() = default;
  virtual int32_t channelCount() const = 0;
  virtual double sampleRate() const = 0;
  // Up to frames samples of each channel into channels[0 .. channelCount - 1]; got is
  // fewer than frames only where the signal ends (and 0 from there on).
  [[nodiscard]] virtual CError* read(double* const* channels, int32_t frames, int32_t& got) = 0;
};

// A signal written in blocks, in order.
class CAudioSink {
 public:
  virtual ~CAudioSink() = default;
  [[nodiscard]] virtual CError* write(const double* const* channels, int32_t frames) = 0;
};

// A signal in memory read in blocks.
class CAudioDataSource : public CAudioSource {
 public:
  explicit CAudioDataSource(const CAudioData& data) : m_data(data) {}
  int32_t channelCount() const override { return m_data.channelCount(); }
  double sampleRate() const override { return m_data.sampleRate; }
  [[nodiscard]] CError* read(double* const* channels, int32_t frames, int32_t& got) override;

 private:
  const CAudioData& m_data;
  int64_t m_pos = 0;
};

// Sample encodings of written files.
enum class CFileSampleType : uint8_t { pcm16, pcm24, float32, float64 };

// Reads a file of any type libsndfile knows, block by block; integer samples become
// -1..1. A file cut short (its data ends before the length its header gives) is read
// as far as it goes: framesPromised() then says what the header gives.
class CAudioFileReader : public CAudioSource {
 public:
  CAudioFileReader() = default;
  ~CAudioFileReader() override;
  CAudioFileReader(const CAudioFileReader&) = delete;
  CAudioFileReader& operator=(const CAudioFileReader&) = delete;

  [[nodiscard]] CError* open(const char* path);
  void close();
  int32_t channelCount() const override { return m_channels; }
  double sampleRate() const override { return m_sampleRate; }
  // The frames the file holds (as libsndfile counts them), and the frames its header
  // gives: for a WAVE file its data chunk's size over the frame size, more than the
  // file holds when it was cut short. A file read to its end was cut short when
  // framesRead() is less than framesPromised().
  int64_t frames() const { return m_frames; }
  int64_t framesPromised() const { return m_promised; }
  int64_t framesRead() const { return m_read; }
  // Whether a read has met the file's end.
  bool ended() const { return m_ended; }
  // The channel mask of a WAVE (or RF64) file's extensible header as written: its
  // channels' speaker positions, one bit a channel in order when the file names them
  // all; 0 when it has none (and for other file types).
  uint32_t channelMask() const { return m_mask; }
  [[nodiscard]] CError* read(double* const* channels, int32_t frames, int32_t& got) override;
  // Interleaved samples (frames * channelCount values).
  [[nodiscard]] CError* readInterleaved(double* samples, int64_t frames, int64_t& got);

 private:
  void* m_file = nullptr;  // SNDFILE
  int m_fd = -1;
  std::string m_path;
  double m_sampleRate = 0.0;
  int32_t m_channels = 0;
  int64_t m_frames = 0;
  int64_t m_promised = 0;
  int64_t m_read = 0;
  uint32_t m_mask = 0;
  bool m_ended = false;
  std::vector<double> m_interleaved;
};

// The sample format of a WAVE file as CAudioFileWriter writes it.
struct CWaveShape {
  int32_t channels = 2;
  int32_t sampleRate = 48000;
  CFileSampleType type = CFileSampleType::float32;
  uint32_t mask = 0;  // the channels' WAVE channel mask (0: the usual one for the count)
};

// The header of a WAVE file of dataBytes of samples, up to the data chunk's first byte.
// Floating-point samples and more than two channels take the extensible header
// (WAVE_FORMAT_EXTENSIBLE) with the channel mask (0 when it does not name as many
// positions as there are channels), for a format other than PCM with the two bytes after
// the extension that sox reads; 16- and 24-bit mono and stereo the plain one. The RIFF
// form's sizes are 32 bits; a file past them (waveNeedsRf64) takes the RF64 form, whose
// "ds64" chunk holds the 64-bit sizes. A RIFF file keeps the room of that chunk as a
// "JUNK" chunk, as long-form recorders do, so a writer chooses once its data is written.
std::vector<uint8_t> waveFileHeader(const CWaveShape& shape, uint64_t dataBytes, bool rf64);
// Whether a WAVE file of dataBytes of samples passes the RIFF form's 4 GiB.
bool waveNeedsRf64(const CWaveShape& shape, uint64_t dataBytes);

// Writes a file whose type follows the name's extension (.wav, .w64, .aif/.aiff,
// .caf, .flac) block by block; FLAC takes 16- or 24-bit samples only. Integer samples
// are clipped to full scale. A .wav file has the header waveFileHeader gives: RIFF, or
// RF64 once its data passes 4 GiB. An AIFF file holds at most 4 GiB: more is refused,
// when open() is told the length beforehand, before anything is written.
//
// The file is written through a CFileReplacement, once: a WAVE file's samples go after
// the room of its header, which finish() writes when their size is known; commit() then
// puts the file in place (finishing it first when it is not).
struct CWriterStream;

class CAudioFileWriter : public CAudioSink {
 public:
  CAudioFileWriter();
  ~CAudioFileWriter() override;
  CAudioFileWriter(const CAudioFileWriter&) = delete;
  CAudioFileWriter& operator=(const CAudioFileWriter&) = delete;

  // mask: the channels' WAVE channel mask (0: the usual one for the count);
  // expectedFrames: the length to come when it is known (else -1).
  [[nodiscard]] CError* open(const char* path, double sampleRate, int32_t channels, CFileSampleType type,
                             uint32_t mask = 0, int64_t expectedFrames = -1);
  [[nodiscard]] CError* write(const double* const* channels, int32_t frames) override;
  [[nodiscard]] CError* writeInterleaved(const double* samples, int64_t frames);
  [[nodiscard]] CError* finish();
  [[nodiscard]] CError* commit();
  void discard();
  int64_t framesWritten() const { return m_written; }
  // After commit(): whether the WAVE file was written in the RF64 form.
  bool isRf64() const { return m_rf64; }
  // The temporary file the samples go to, from open() until commit() or discard()
  // (readable once finish() has written its header).
  const std::string& temporaryPath() const { return m_out.temporary(); }
  // The replacement the file is written through: once finish() has returned, committing
  // it puts the file in place, as commit() does (for a caller that places files as a
  // group).
  CFileReplacement& replacement() { return m_out; }

 private:
  [[nodiscard]] CError* fail(const char* why);
  [[nodiscard]] CError* tooLarge(uint64_t dataBytes);
  std::string writeError() const;
  void* m_file = nullptr;  // SNDFILE
  CFileReplacement m_out;
  std::unique_ptr<CWriterStream> m_stream;
  std::string m_path;  // as given
  CWaveShape m_shape;
  bool m_wave = false;
  bool m_rf64 = false;
  uint64_t m_frameBytes = 1;
  uint64_t m_dataLimit = 0;
  int64_t m_written = 0;
  std::vector<double> m_interleaved;
};

// Reads a whole file into memory (CAudioFileReader).
[[nodiscard]] CError* readAudioFile(const char* path, CAudioData& out);
// The errors of a file the tool writes (through a CFileReplacement): "Cannot write PATH:
// why." when it could not be opened, "Writing PATH failed: why" when a later step failed
// (the replacement is then discarded).
[[nodiscard]] CError* cannotWrite(const char* path, const CFileReplacement& file);
[[nodiscard]] CError* writingFailed(const char* path, CFileReplacement& file);
// Writes a whole file from memory (CAudioFileWriter).
[[nodiscard]] CError* writeAudioFile(const char* path, const CAudioData& data, CFileSampleType type);
// Whether the file type of path's extension holds samples of type; when it does not,
// fit is the best sample type it holds (FLAC: 24 bits). False for an unknown extension.
bool fileTypeHolds(const char* path, CFileSampleType type, CFileSampleType& fit);
// The bits of a sample type (16, 24, 32, 64).
int bitsOf(CFileSampleType type);
// The usual WAVE channel mask of n channels: 1 front centre, 2 front left and right,
// 3 those and the centre (3.0), 4 quadraphonic, 5 5.0 and 6 5.1 (with back channels),
// 7 6.1 (5.1 and back centre), 8 7.1 with side channels, others the first n positions
// (0 above 18 channels).
uint32_t waveChannelMask(int32_t n);
// The WAVE channel mask of a VST 3 speaker arrangement (whose first 18 speaker bits
// are the WAVE positions; its mono speaker is the front centre); 0 when it has
// speakers that WAVE does not name.
uint32_t waveChannelMaskOf(uint64_t arrangement);
// The VST 3 speaker arrangement of the channels a WAVE channel mask places, in the same
// order: the speaker of the same bit for each position (the first 18 bits name the
// same positions in both), but one channel is mono (M), and the side pair of a layout
// of the front pair, the side pair and neither back nor centre-back channels (4.0 to
// 5.1 "with side channels", 0x603 to 0x60F) is the surround pair Ls Rs, as the SDK's
// arrangements of those layouts have it. 0 for a mask with bits WAVE does not define
// (above bit 17), or none.
uint64_t speakerArrangementOf(uint32_t mask);
// The type of a written file's samples for the option names "16", "24", "float" and
// "double"; false for any other name.
bool fileSampleTypeByName(const char* name, CFileSampleType& type);

// A few seconds of a test signal for a dynamics processor: a drum-like pattern (kick,
// snare and hi-hat transients) over a sustained chord that swells and fades, peaking
// near -1 dBFS. Always the same samples for the same arguments. CDemoSignal gives it
// in blocks (it walks the signal once to find its peak when it starts).
class CDemoSignal : public CAudioSource {
 public:
  CDemoSignal(double sampleRate = 48000.0, double seconds = 6.0, int32_t channels = 2);
  int32_t channelCount() const override { return m_channels; }
  double sampleRate() const override { return m_rate; }
  int64_t frames() const { return m_frames; }
  [[nodiscard]] CError* read(double* const* channels, int32_t frames, int32_t& got) override;

 private:
  // The generator's state, from the start.
  struct CState {
    uint64_t noise = 0x9E3779B97F4A7C15ull;
    double hat = 0.0, snareLow = 0.0;
  };
  void next(CState& s, int64_t i, double& left, double& right) const;
  double m_rate;
  double m_seconds;
  int32_t m_channels;
  int64_t m_frames;
  double m_gain = 0.0;
  CState m_state;
  int64_t m_pos = 0;
};
void makeDemoSignal(CAudioData& out, double sampleRate = 48000.0, double seconds = 6.0, int32_t channels = 2);

}  // namespace bvk::host
