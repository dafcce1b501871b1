#include "tools/host/CAudioData.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "Core/System/CError.h"

namespace bvk::host {

namespace {

CString text(const char* s) { return CString::fromUtf8(s ? s : ""); }

// Major file type by the name's extension; 0 when unknown.
int majorTypeOf(const char* path) {
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  if (!dot || (slash && dot < slash)) return 0;
  static const struct {
    const char* ext;
    int type;
  } types[] = {{".wav", SF_FORMAT_WAV},   {".wave", SF_FORMAT_WAV},  {".w64", SF_FORMAT_W64},
               {".aif", SF_FORMAT_AIFF},  {".aiff", SF_FORMAT_AIFF}, {".caf", SF_FORMAT_CAF},
               {".flac", SF_FORMAT_FLAC}};
  for (const auto& t : types)
    if (strcasecmp(dot, t.ext) == 0) return t.type;
  return 0;
}

constexpr sf_count_t chunkFrames = 8192;

constexpr int maskBits = 18;  // the speaker positions a WAVE channel mask names

int bitCount(uint32_t m) {
  int n = 0;
  for (; m; m &= m - 1) ++n;
  return n;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void putLe32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

// The extensible header as libsndfile wrote it, finished: the channel mask (when not 0)
// in place of the one it chose, and for a format other than PCM two bytes after the
// 22-byte extension. sox reads a cbSize field after the extension of every format but
// PCM and warns when the fmt chunk ends without it; the chunk size says 42 and the
// extension's own size stays 22, so readers that go by either skip the two bytes. The
// file is copied with the new header into a temporary file beside it, which then
// replaces it.
bool finishExtensibleHeader(const char* path, uint32_t mask, std::string& why) {
  FILE* in = std::fopen(path, "rb");
  if (!in) {
    why = "cannot read it back";
    return false;
  }
  uint8_t head[12 + 8 + 40];
  const bool read = std::fread(head, 1, sizeof head, in) == sizeof head;
  const bool shape = read && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVEfmt ", 8) == 0 &&
                     le32(head + 16) == 40 && head[20] == 0xFE && head[21] == 0xFF;
  if (!shape) {
    std::fclose(in);
    why = "unexpected header";
    return false;
  }
  if (mask) putLe32(head + 20 + 20, mask);
  const bool pcm = head[20 + 24] == 1 && head[20 + 25] == 0;
  const std::string temp = std::string(path) + ".tmp";
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) {
    std::fclose(in);
    why = "cannot write beside it";
    return false;
  }
  if (!pcm) {
    putLe32(head + 4, le32(head + 4) + 2);
    putLe32(head + 16, 42);
  }
  static const uint8_t pad[2] = {0, 0};
  bool ok = std::fwrite(head, 1, sizeof head, out) == sizeof head && (pcm || std::fwrite(pad, 1, 2, out) == 2);
  std::vector<uint8_t> buffer(1 << 16);
  for (size_t n; ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
    ok = std::fwrite(buffer.data(), 1, n, out) == n;
  ok = ok && !std::ferror(in);
  std::fclose(in);
  ok = std::fclose(out) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path) != 0) {
    std::remove(temp.c_str());
    why = "copying it with its header failed";
    return false;
  }
  return true;
}

}  // namespace

uint32_t waveChannelMask(int32_t n) {
  switch (n) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 4: return 0x33;
    case 6: return 0x3F;
    case 8: return 0x63F;
    default: return n > 0 && n <= maskBits ? (1u << n) - 1 : 0;
  }
}

uint32_t waveChannelMaskOf(uint64_t arrangement) {
  constexpr uint64_t monoSpeaker = 1ull << 19;
  if (arrangement == monoSpeaker) return 0x4;
  if (arrangement >> maskBits) return 0;
  return static_cast<uint32_t>(arrangement);
}

void CAudioData::resize(int32_t count, int64_t frames) {
  channels.resize(static_cast<size_t>(count));
  for (auto& c : channels) c.assign(static_cast<size_t>(frames), 0.0);
}

bool fileSampleTypeByName(const char* name, CFileSampleType& type) {
  static const struct {
    const char* name;
    CFileSampleType type;
  } names[] = {{"16", CFileSampleType::pcm16},
               {"24", CFileSampleType::pcm24},
               {"float", CFileSampleType::float32},
               {"double", CFileSampleType::float64}};
  for (const auto& n : names) {
    if (std::strcmp(name, n.name) == 0) {
      type = n.type;
      return true;
    }
  }
  return false;
}

CError* readAudioFile(const char* path, CAudioData& out) {
  out = CAudioData();
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (!file)
    return BVK_ERR(nullptr, "@bvkstr_readAudioFile_Open Cannot read the audio file %1: %2", text(path),
                   text(sf_strerror(nullptr)));
  if (info.channels < 1 || info.channels > 64 || info.samplerate < 1) {
    sf_close(file);
    return BVK_ERR(nullptr, "@bvkstr_readAudioFile_Format The audio file %1 has %2 channels at %3 Hz.", text(path),
                   CString::fromInt(info.channels), CString::fromInt(info.samplerate));
  }
  out.sampleRate = info.samplerate;
  out.channels.resize(static_cast<size_t>(info.channels));
  // The data grows with what is actually read, not with the length the header claims.
  std::vector<double> chunk(static_cast<size_t>(chunkFrames * info.channels));
  for (;;) {
    const sf_count_t got = sf_readf_double(file, chunk.data(), chunkFrames);
    if (got <= 0) break;
    for (int c = 0; c < info.channels; ++c) {
      std::vector<double>& ch = out.channels[static_cast<size_t>(c)];
      for (sf_count_t i = 0; i < got; ++i) ch.push_back(chunk[static_cast<size_t>(i * info.channels + c)]);
    }
  }
  const int status = sf_error(file);
  sf_close(file);
  if (status != SF_ERR_NO_ERROR)
    return BVK_ERR(nullptr, "@bvkstr_readAudioFile_Read Reading %1 failed: %2", text(path), text(sf_error_number(status)));
  return nullptr;
}

CError* writeAudioFile(const char* path, const CAudioData& data, CFileSampleType type) {
  const int major = majorTypeOf(path);
  if (!major)
    return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Type Unknown audio file type of %1 (use .wav, .w64, .aiff, .caf or .flac).",
                   text(path));
  if (data.channelCount() < 1)
    return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Empty Nothing to write to %1.", text(path));
  int subtype = SF_FORMAT_FLOAT;
  switch (type) {
    case CFileSampleType::pcm16:
      subtype = SF_FORMAT_PCM_16;
      break;
    case CFileSampleType::pcm24:
      subtype = SF_FORMAT_PCM_24;
      break;
    case CFileSampleType::float32:
      subtype = SF_FORMAT_FLOAT;
      break;
    case CFileSampleType::float64:
      subtype = SF_FORMAT_DOUBLE;
      break;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(data.sampleRate));
  info.channels = data.channelCount();
  // Floating-point samples and more than two channels take the extensible header.
  const bool extensible =
      major == SF_FORMAT_WAV && (type == CFileSampleType::float32 || type == CFileSampleType::float64 || info.channels > 2);
  info.format = (extensible ? SF_FORMAT_WAVEX : major) | subtype;
  if (!sf_format_check(&info))
    return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Subtype %1 cannot hold these samples (FLAC takes 16 or 24 bits).",
                   text(path));
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  if (!file)
    return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Open Cannot write the audio file %1: %2", text(path),
                   text(sf_strerror(nullptr)));
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const int channels = info.channels;
  const int64_t frames = data.frames();
  std::vector<double> chunk(static_cast<size_t>(chunkFrames * channels));
  bool ok = true;
  for (int64_t pos = 0; pos < frames && ok; pos += chunkFrames) {
    const sf_count_t n = static_cast<sf_count_t>(std::min<int64_t>(chunkFrames, frames - pos));
    for (sf_count_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c)
        chunk[static_cast<size_t>(i * channels + c)] = data.channels[static_cast<size_t>(c)][static_cast<size_t>(pos + i)];
    ok = sf_writef_double(file, chunk.data(), n) == n;
  }
  const char* why = ok ? nullptr : sf_strerror(file);
  std::string reason = why ? why : "";
  if (sf_close(file) != 0 && ok) {
    ok = false;
    reason = "closing the file failed";
  }
  if (!ok)
    return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Write Writing %1 failed: %2", text(path), text(reason.c_str()));
  if (extensible) {
    const uint32_t mask = data.channelMask ? data.channelMask : waveChannelMask(info.channels);
    if (!finishExtensibleHeader(path, bitCount(mask) == info.channels ? mask : 0, reason))
      return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Header Writing %1 failed: %2", text(path), text(reason.c_str()));
  }
  return nullptr;
}

// ---- demo signal ---------------------------------------------------------------------------

namespace {

// Small deterministic noise source (xorshift), -1..1.
struct CNoise {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  double next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<double>(s >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }
};

}  // namespace

void makeDemoSignal(CAudioData& out, double sampleRate, double seconds, int32_t channels) {
  const int64_t frames = static_cast<int64_t>(seconds * sampleRate);
  if (channels < 1) channels = 1;
  out.sampleRate = sampleRate;
  out.resize(channels, frames);
  constexpr double pi = 3.14159265358979323846;
  const double beat = 60.0 / 120.0;  // 120 beats per minute, eighth-note hi-hats
  std::vector<double> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
  CNoise noise;
  double hatState = 0.0, snareLow = 0.0;
  for (int64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const double inBeat = std::fmod(t, beat);
    const int64_t beatIndex = static_cast<int64_t>(t / beat);
    const double inEighth = std::fmod(t, beat / 2.0);
    // Kick on every beat: a falling sine with a fast decay and a click.
    const double kickPhase = 2.0 * pi * (48.0 * inBeat + 110.0 * (1.0 - std::exp(-inBeat * 30.0)) / 30.0);
    const double kick = std::sin(kickPhase) * std::exp(-inBeat * 9.0) * 0.9;
    // Snare on beats 2 and 4: band-limited noise and a tone.
    const double n = noise.next();
    double snare = 0.0;
    if (beatIndex % 2 == 1) {
      snareLow += 0.35 * (n - snareLow);
      const double body = std::sin(2.0 * pi * 190.0 * inBeat) * std::exp(-inBeat * 25.0);
      snare = (0.55 * (n - snareLow) + 0.35 * body) * std::exp(-inBeat * 14.0);
    }
    // Hi-hat on every eighth: high-passed noise, very short.
    const double hp = n - hatState;
    hatState = n;
    const double hat = 0.18 * hp * std::exp(-inEighth * 60.0);
    // Sustained chord (A minor: 110, 130.8, 164.8 Hz with a few partials) that swells
    // in, holds and fades out.
    const double swell = std::min(1.0, t / 1.5) * std::min(1.0, std::max(0.0, (seconds - t) / 1.0));
    double pad = 0.0;
    const double roots[3] = {110.0, 130.81, 164.81};
    for (double r : roots)
      for (int k = 1; k <= 4; ++k) pad += std::sin(2.0 * pi * r * k * t + 0.3 * k) / (k * k);
    pad *= 0.09 * swell * (1.0 + 0.15 * std::sin(2.0 * pi * 0.25 * t));
    left[static_cast<size_t>(i)] = kick + snare + 0.8 * hat + pad;
    right[static_cast<size_t>(i)] = kick + 0.9 * snare + 1.1 * hat + pad;
  }
  // Peak at -1 dBFS.
  double peak = 0.0;
  for (int64_t i = 0; i < frames; ++i)
    peak = std::max({peak, std::fabs(left[static_cast<size_t>(i)]), std::fabs(right[static_cast<size_t>(i)])});
  const double gain = peak > 0.0 ? std::pow(10.0, -1.0 / 20.0) / peak : 0.0;
  for (int32_t c = 0; c < channels; ++c) {
    const std::vector<double>& src = channels == 1 ? left : (c % 2 == 0 ? left : right);
    std::vector<double>& dst = out.channels[static_cast<size_t>(c)];
    for (int64_t i = 0; i < frames; ++i)
      dst[static_cast<size_t>(i)] =
          channels == 1 ? 0.5 * (left[static_cast<size_t>(i)] + right[static_cast<size_t>(i)]) * gain
                        : src[static_cast<size_t>(i)] * gain;
  }
}

}  // namespace bvk::host
