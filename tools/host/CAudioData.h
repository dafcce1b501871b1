// Audio in memory for the host library: planar 64-bit channels at one sample rate;
// reading and writing audio files (libsndfile); the demo signal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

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

// Sample encodings of written files.
enum class CFileSampleType : uint8_t { pcm16, pcm24, float32, float64 };

// Reads a file of any type libsndfile knows; integer samples become -1..1.
CError* readAudioFile(const char* path, CAudioData& out);
// Writes a file whose type follows the name's extension (.wav, .w64, .aif/.aiff,
// .caf, .flac); FLAC takes 16- or 24-bit samples only. Integer samples are clipped
// to full scale. A .wav file of floating-point samples or of more than two channels
// has the extensible header (WAVE_FORMAT_EXTENSIBLE) with the data's channel mask
// (for a format other than PCM with the two bytes after the extension that sox reads).
CError* writeAudioFile(const char* path, const CAudioData& data, CFileSampleType type);
// The usual WAVE channel mask of n channels: 1 front centre, 2 front left and right,
// 4 quadraphonic, 6 5.1, 8 7.1 with side channels, others the first n positions
// (0 above 18 channels).
uint32_t waveChannelMask(int32_t n);
// The WAVE channel mask of a VST 3 speaker arrangement (whose first 18 speaker bits
// are the WAVE positions; its mono speaker is the front centre); 0 when it has
// speakers that WAVE does not name.
uint32_t waveChannelMaskOf(uint64_t arrangement);
// The type of a written file's samples for the option names "16", "24", "float" and
// "double"; false for any other name.
bool fileSampleTypeByName(const char* name, CFileSampleType& type);

// A few seconds of a test signal for a dynamics processor: a drum-like pattern (kick,
// snare and hi-hat transients) over a sustained chord that swells and fades, peaking
// near -1 dBFS. Always the same samples for the same arguments.
void makeDemoSignal(CAudioData& out, double sampleRate = 48000.0, double seconds = 6.0, int32_t channels = 2);

}  // namespace bvk::host
