#include "tools/host/CAudioData.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sndfile.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Core/System/CError.h"
#include "Core/Text/CStringUtf8.h"

namespace bvk::host {

namespace {

CString text(const char* s) { return CString::fromUtf8(s ? s : ""); }
CString text(const std::string& s) { return CString::fromUtf8(s.c_str()); }

SNDFILE* sndfile(void* p) { return static_cast<SNDFILE*>(p); }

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

int subtypeOf(CFileSampleType type) {
  switch (type) {
    case CFileSampleType::pcm16: return SF_FORMAT_PCM_16;
    case CFileSampleType::pcm24: return SF_FORMAT_PCM_24;
    case CFileSampleType::float32: return SF_FORMAT_FLOAT;
    case CFileSampleType::float64: return SF_FORMAT_DOUBLE;
  }
  return SF_FORMAT_FLOAT;
}

bool holds(int major, CFileSampleType type, int channels) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = std::max(channels, 1);
  info.format = major | subtypeOf(type);
  return sf_format_check(&info) != 0;
}

// Frames read or written per call into libsndfile.
constexpr int64_t chunkFrames = 8192;

constexpr int maskBits = 18;  // the speaker positions a WAVE channel mask names

int bitCount(uint32_t m) {
  int n = 0;
  for (; m; m &= m - 1) ++n;
  return n;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) { return static_cast<uint64_t>(le32(p)) | static_cast<uint64_t>(le32(p + 4)) << 32; }

bool readAt(int fd, void* to, size_t n, off_t at) {
  auto* p = static_cast<uint8_t*>(to);
  while (n > 0) {
    const ssize_t got = pread(fd, p, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    at += got;
  }
  return true;
}

// What a WAVE file's header says: the frames its data chunk holds (its size over the
// frame size, for PCM and float data, where every frame has one size; in an RF64 file
// the size its "ds64" chunk gives), -1 when it does not say; and the channel mask of an
// extensible format chunk, as written (0 when it has none).
struct CWaveFacts {
  int64_t framesPromised = -1;
  uint32_t channelMask = 0;
};

CWaveFacts waveFacts(int fd) {
  CWaveFacts facts;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return facts;
  uint8_t head[12];
  if (!readAt(fd, head, sizeof head, 0) || std::memcmp(head + 8, "WAVE", 4) != 0) return facts;
  const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
  if (!rf64 && std::memcmp(head, "RIFF", 4) != 0) return facts;
  uint32_t frameBytes = 0;
  uint64_t longDataSize = 0;  // from "ds64"
  off_t at = 12;
  for (int k = 0; k < 256 && at + 8 <= st.st_size; ++k) {
    uint8_t chunk[8 + 24];
    if (!readAt(fd, chunk, 8, at)) return facts;
    const uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || !readAt(fd, chunk + 8, size >= 24 ? 24 : 16, at + 8)) return facts;
      const uint16_t tag = le16(chunk + 8), channels = le16(chunk + 10), align = le16(chunk + 20),
                     bits = le16(chunk + 22);
      if ((tag == 1 || tag == 3 || tag == 0xFFFE) && channels > 0 && bits % 8 == 0 && align == channels * bits / 8)
        frameBytes = align;
      // The extension: its size (22), the valid bits, the mask, the subformat.
      if (tag == 0xFFFE && size >= 24 && le16(chunk + 24) >= 22) facts.channelMask = le32(chunk + 28);
    } else if (rf64 && std::memcmp(chunk, "ds64", 4) == 0) {
      if (size < 16 || !readAt(fd, chunk + 8, 16, at + 8)) return facts;
      longDataSize = le64(chunk + 16);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      const uint64_t bytes = rf64 && size == 0xFFFFFFFFu ? longDataSize : size;
      // Writers that stream may leave the size open (0 or all ones).
      if (frameBytes && bytes != 0 && (rf64 || size != 0xFFFFFFFFu))
        facts.framesPromised = static_cast<int64_t>(bytes / frameBytes);
      return facts;
    }
    at += 8 + static_cast<off_t>((static_cast<uint64_t>(size) + 1) & ~uint64_t(1));
  }
  return facts;
}

}  // namespace

uint32_t waveChannelMask(int32_t n) {
  switch (n) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 4: return 0x33;
    case 5: return 0x37;
    case 6: return 0x3F;
    case 7: return 0x13F;
    case 8: return 0x63F;
    default: return n > 0 && n <= maskBits ? (1u << n) - 1 : 0;
  }
}

namespace {

constexpr uint64_t monoSpeaker = 1ull << 19;  // M
constexpr uint32_t frontPair = 0x3;           // front left and right (L R)
constexpr uint32_t backPair = 0x30;           // back left and right (Ls Rs)
constexpr uint32_t sidePair = 0x600;          // side left and right (Sl Sr)
constexpr uint32_t backToSide = 0x1F0;        // the positions from the back pair to the side pair

}  // namespace

uint32_t waveChannelMaskOf(uint64_t arrangement) {
  if (arrangement == monoSpeaker) return 0x4;
  if (arrangement >> maskBits) return 0;
  return static_cast<uint32_t>(arrangement);
}

uint64_t speakerArrangementOf(uint32_t mask) {
  if (mask == 0 || mask >> maskBits) return 0;
  if (bitCount(mask) == 1) return monoSpeaker;
  // A front pair with a side pair and nothing from the back pair on (4.0 to 5.1 with
  // side channels): the side pair is the layout's surround pair, and it keeps its place
  // in the channel order.
  if ((mask & frontPair) == frontPair && (mask & sidePair) == sidePair && !(mask & backToSide))
    return (mask & ~sidePair) | backPair;
  return mask;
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

int bitsOf(CFileSampleType type) {
  switch (type) {
    case CFileSampleType::pcm16: return 16;
    case CFileSampleType::pcm24: return 24;
    case CFileSampleType::float32: return 32;
    case CFileSampleType::float64: return 64;
  }
  return 32;
}

bool fileTypeHolds(const char* path, CFileSampleType type, CFileSampleType& fit) {
  const int major = majorTypeOf(path);
  fit = type;
  if (!major || holds(major, type, 2)) return major != 0;
  for (CFileSampleType t : {CFileSampleType::float64, CFileSampleType::float32, CFileSampleType::pcm24,
                            CFileSampleType::pcm16})
    if (bitsOf(t) < bitsOf(type) && holds(major, t, 2)) {
      fit = t;
      break;
    }
  return false;
}

// ---- sources ----------------------------------------------------------------------------

CError* CAudioDataSource::read(double* const* channels, int32_t frames, int32_t& got) {
  got = static_cast<int32_t>(std::clamp<int64_t>(m_data.frames() - m_pos, 0, frames));
  for (int32_t c = 0; c < channelCount(); ++c)
    std::copy_n(m_data.channels[static_cast<size_t>(c)].begin() + m_pos, got, channels[c]);
  m_pos += got;
  return nullptr;
}

// ---- reading ----------------------------------------------------------------------------

CAudioFileReader::~CAudioFileReader() { close(); }

void CAudioFileReader::close() {
  if (m_file) sf_close(sndfile(m_file));
  if (m_fd >= 0) ::close(m_fd);
  m_file = nullptr;
  m_fd = -1;
}

CError* CAudioFileReader::open(const char* path) {
  close();
  m_path = path;
  m_read = 0;
  m_ended = false;
  m_fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (m_fd < 0)
    return BVK_ERR(nullptr, "@bvkstr_readAudioFile_Open Cannot read the audio file %1: %2", text(path),
                   text(std::strerror(errno)));
  SF_INFO info{};
  m_file = sf_open_fd(m_fd, SFM_READ, &info, SF_FALSE);
  if (!m_file) {
    CError* err = BVK_ERR(nullptr, "@bvkstr_readAudioFile_Open Cannot read the audio file %1: %2", text(path),
                          text(sf_strerror(nullptr)));
    close();
    return err;
  }
  if (info.channels < 1 || info.channels > 64 || info.samplerate < 1) {
    close();
    return BVK_ERR(nullptr, "@bvkstr_readAudioFile_Format The audio file %1 has %2 channels at %3 Hz.", text(path),
                   CString::fromInt(info.channels), CString::fromInt(info.samplerate));
  }
  m_sampleRate = info.samplerate;
  m_channels = info.channels;
  m_frames = std::max<int64_t>(info.frames, 0);
  m_promised = m_frames;
  const int type = info.format & SF_FORMAT_TYPEMASK;
  m_mask = 0;
  if (type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64) {
    const CWaveFacts facts = waveFacts(m_fd);
    m_promised = std::max(m_promised, facts.framesPromised);
    m_mask = facts.channelMask;
  }
  return nullptr;
}

CError* CAudioFileReader::readInterleaved(double* samples, int64_t frames, int64_t& got) {
  got = 0;
  if (!m_file) return nullptr;
  while (got < frames) {
    const sf_count_t n = sf_readf_double(sndfile(m_file), samples + got * m_channels, frames - got);
    if (n <= 0) break;
    got += n;
  }
  m_read += got;
  if (got < frames) {
    m_ended = true;
    const int status = sf_error(sndfile(m_file));
    if (status != SF_ERR_NO_ERROR)
      return BVK_ERR(nullptr, "@bvkstr_readAudioFile_Read Reading %1 failed: %2", text(m_path),
                     text(sf_error_number(status)));
  }
  return nullptr;
}

CError* CAudioFileReader::read(double* const* channels, int32_t frames, int32_t& got) {
  got = 0;
  const size_t want = static_cast<size_t>(std::min<int64_t>(frames, chunkFrames) * m_channels);
  if (m_interleaved.size() < want) m_interleaved.resize(want);
  while (got < frames) {
    const int64_t n = std::min<int64_t>(frames - got, chunkFrames);
    int64_t part = 0;
    if (CError* err = readInterleaved(m_interleaved.data(), n, part)) return BVK_PASS(err);
    for (int32_t c = 0; c < m_channels; ++c) {
      double* to = channels[c] + got;
      for (int64_t i = 0; i < part; ++i) to[i] = m_interleaved[static_cast<size_t>(i * m_channels + c)];
    }
    got += static_cast<int32_t>(part);
    if (part < n) break;
  }
  return nullptr;
}

[[nodiscard]] CError* readAudioFile(const char* path, CAudioData& out) {
  out = CAudioData();
  CAudioFileReader reader;
  if (CError* err = reader.open(path)) return BVK_PASS(err);
  out.sampleRate = reader.sampleRate();
  out.channels.resize(static_cast<size_t>(reader.channelCount()));
  // The data grows with what is actually read, not with the length the header gives.
  std::vector<std::vector<double>> block(out.channels.size(), std::vector<double>(chunkFrames));
  std::vector<double*> to;
  for (auto& b : block) to.push_back(b.data());
  for (;;) {
    int32_t got = 0;
    if (CError* err = reader.read(to.data(), chunkFrames, got)) return BVK_PASS(err);
    for (size_t c = 0; c < block.size(); ++c) out.channels[c].insert(out.channels[c].end(), to[c], to[c] + got);
    if (got < chunkFrames) break;
  }
  return nullptr;
}

// ---- writing ----------------------------------------------------------------------------

// What libsndfile writes goes through the functions below to the temporary file, after
// the header room a WAVE file keeps (base), and the reason of a failed write is kept.
struct CWriterStream {
  CFileReplacement* file = nullptr;
  long long base = 0;
  sf_count_t pos = 0, length = 0;
  bool failed = false;
};

namespace {

CWriterStream& streamOf(void* user) { return *static_cast<CWriterStream*>(user); }

sf_count_t streamLength(void* user) { return streamOf(user).length; }

sf_count_t streamSeek(sf_count_t offset, int whence, void* user) {
  CWriterStream& s = streamOf(user);
  const sf_count_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.pos : s.length;
  if (from + offset < 0) return -1;
  s.pos = from + offset;
  return s.pos;
}

sf_count_t streamRead(void* to, sf_count_t count, void* user) {
  CWriterStream& s = streamOf(user);
  sf_count_t got = 0;
  while (got < count) {
    const ssize_t n = pread(s.file->fd(), static_cast<uint8_t*>(to) + got, static_cast<size_t>(count - got),
                            static_cast<off_t>(s.base + s.pos + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  s.pos += got;
  return got;
}

sf_count_t streamWrite(const void* from, sf_count_t count, void* user) {
  CWriterStream& s = streamOf(user);
  if (!s.file->writeAt(from, static_cast<size_t>(count), s.base + s.pos)) {
    s.failed = true;
    return 0;
  }
  s.pos += count;
  s.length = std::max(s.length, s.pos);
  return count;
}

sf_count_t streamTell(void* user) { return streamOf(user).pos; }

void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
void put16(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 2; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

constexpr uint64_t riffSizeLimit = 0xFFFFFFFFu;  // the RIFF form's 32-bit sizes

bool isFloating(CFileSampleType type) { return type == CFileSampleType::float32 || type == CFileSampleType::float64; }

// The largest sample data a file type's sizes hold (AIFF's are 32 bits; the header's
// few dozen bytes are kept clear of the limit); none for the others.
uint64_t dataLimitOf(int major) { return major == SF_FORMAT_AIFF ? riffSizeLimit - 4096 : UINT64_MAX; }

}  // namespace

std::vector<uint8_t> waveFileHeader(const CWaveShape& shape, uint64_t dataBytes, bool rf64) {
  const bool floating = isFloating(shape.type);
  const bool extensible = floating || shape.channels > 2;
  const uint32_t bits = static_cast<uint32_t>(bitsOf(shape.type));
  const uint32_t align = static_cast<uint32_t>(shape.channels) * bits / 8;
  const uint64_t frames = align ? dataBytes / align : 0;
  const uint32_t usual = shape.mask ? shape.mask : waveChannelMask(shape.channels);
  const uint32_t mask = bitCount(usual) == shape.channels ? usual : 0;
  std::vector<uint8_t> h;
  putTag(h, rf64 ? "RF64" : "RIFF");
  put32(h, 0);  // the form's size, below
  putTag(h, "WAVE");
  // The 64-bit sizes, or the room for them.
  putTag(h, rf64 ? "ds64" : "JUNK");
  put32(h, 28);
  const size_t ds64 = h.size();
  h.resize(h.size() + 28, 0);
  putTag(h, "fmt ");
  put32(h, extensible ? (floating ? 42 : 40) : 16);
  put16(h, extensible ? 0xFFFE : 1);
  put16(h, static_cast<uint32_t>(shape.channels));
  put32(h, static_cast<uint32_t>(shape.sampleRate));
  put32(h, static_cast<uint32_t>(shape.sampleRate) * align);
  put16(h, align);
  put16(h, bits);
  if (extensible) {
    put16(h, 22);
    put16(h, bits);
    put32(h, mask);
    // The subformat GUID: PCM (1) or IEEE float (3), then the standard tail.
    put16(h, floating ? 3 : 1);
    static const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    h.insert(h.end(), tail, tail + sizeof tail);
    // sox reads a cbSize field after the extension of every format but PCM and warns
    // when the chunk ends without it; the extension's own size stays 22, so readers that
    // go by either skip these two bytes.
    if (floating) put16(h, 0);
  }
  if (floating) {
    putTag(h, "fact");
    put32(h, 4);
    put32(h, static_cast<uint32_t>(std::min<uint64_t>(frames, riffSizeLimit)));
  }
  putTag(h, "data");
  put32(h, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(dataBytes));
  const uint64_t formSize = h.size() - 8 + dataBytes + (dataBytes & 1);
  set32(h, 4, rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(formSize));
  if (rf64) {
    std::vector<uint8_t> sizes;
    put64(sizes, formSize);
    put64(sizes, dataBytes);
    put64(sizes, frames);
    put32(sizes, 0);  // no table of other long chunks
    std::copy(sizes.begin(), sizes.end(), h.begin() + static_cast<std::ptrdiff_t>(ds64));
  }
  return h;
}

bool waveNeedsRf64(const CWaveShape& shape, uint64_t dataBytes) {
  const uint64_t header = waveFileHeader(shape, 0, false).size();
  return header - 8 + dataBytes + (dataBytes & 1) > riffSizeLimit;
}

CAudioFileWriter::CAudioFileWriter() : m_stream(std::make_unique<CWriterStream>()) {}

CAudioFileWriter::~CAudioFileWriter() { discard(); }

void CAudioFileWriter::discard() {
  if (m_file) sf_close(sndfile(m_file));
  m_file = nullptr;
  m_out.discard();
}

CError* CAudioFileWriter::fail(const char* why) {
  if (m_file) sf_close(sndfile(m_file));
  m_file = nullptr;
  m_out.discard();
  return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Write Writing %1 failed: %2", text(m_path), text(why));
}

[[nodiscard]] CError* cannotWrite(const char* path, const CFileReplacement& file) {
  return BVK_ERR(nullptr, "@bvkstr_CFileReplacement_Open Cannot write %1: %2.", text(path), file.reason());
}

[[nodiscard]] CError* writingFailed(const char* path, CFileReplacement& file) {
  file.discard();
  return BVK_ERR(nullptr, "@bvkstr_CFileReplacement_Failed Writing %1 failed: %2", text(path), file.reason());
}

CError* CAudioFileWriter::tooLarge(uint64_t dataBytes) {
  discard();
  char gb[32];
  std::snprintf(gb, sizeof gb, "%.2f", static_cast<double>(dataBytes) / 1e9);
  return BVK_ERR(nullptr,
                 "@bvkstr_writeAudioFile_Limit %1 cannot hold %2 GB of samples: an AIFF file holds at most 4 GiB (use "
                 ".wav, written as RF64 past 4 GiB, or .w64, .caf or .flac).",
                 text(m_path), text(gb));
}

CError* CAudioFileWriter::open(const char* path, double sampleRate, int32_t channels, CFileSampleType type,
                               uint32_t mask, int64_t expectedFrames) {
  discard();
  m_path = path;
  m_written = 0;
  m_rf64 = false;
  const int major = majorTypeOf(path);
  if (!major)
    return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Type Unknown audio file type of %1 (use .wav, .w64, .aiff, .caf or .flac).",
                   text(path));
  if (channels < 1) return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Empty Nothing to write to %1.", text(path));
  m_shape.channels = channels;
  m_shape.sampleRate = static_cast<int>(std::lround(sampleRate));
  m_shape.type = type;
  m_shape.mask = mask;
  m_wave = major == SF_FORMAT_WAV;
  m_frameBytes = static_cast<uint64_t>(channels) * static_cast<uint64_t>(bitsOf(type) / 8);
  m_dataLimit = dataLimitOf(major);
  SF_INFO info{};
  info.samplerate = m_shape.sampleRate;
  info.channels = channels;
  info.format = major | subtypeOf(type);
  if (!sf_format_check(&info))
    return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Subtype %1 cannot hold %2-bit samples (FLAC takes 16 or 24 bits).",
                   text(path), CString::fromInt(bitsOf(type)));
  if (expectedFrames > 0 && static_cast<uint64_t>(expectedFrames) > m_dataLimit / m_frameBytes)
    return tooLarge(static_cast<uint64_t>(expectedFrames) * m_frameBytes);
  if (!m_out.open(path)) return cannotWrite(path, m_out);
  // A WAVE file's samples go raw after the room of its header, which commit() writes
  // once their size is known: no second pass over the data.
  *m_stream = CWriterStream();
  m_stream->file = &m_out;
  if (m_wave) {
    const std::vector<uint8_t> header = waveFileHeader(m_shape, 0, false);
    m_stream->base = static_cast<long long>(header.size());
    if (!m_out.writeAt(header.data(), header.size(), 0)) return writingFailed(path, m_out);
    info.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | subtypeOf(type);
  }
  SF_VIRTUAL_IO io{streamLength, streamSeek, streamRead, streamWrite, streamTell};
  m_file = sf_open_virtual(&io, SFM_WRITE, &info, m_stream.get());
  if (!m_file) {
    CError* err = BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Open Cannot write the audio file %1: %2", text(path),
                          text(sf_strerror(nullptr)));
    discard();
    return err;
  }
  sf_command(sndfile(m_file), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  return nullptr;
}

// Why the last write failed: the system's reason when it gave one, else libsndfile's.
std::string CAudioFileWriter::writeError() const {
  if (m_stream->failed) {
    return utf8String(m_out.reason());
  }
  return sf_strerror(sndfile(m_file));
}

CError* CAudioFileWriter::writeInterleaved(const double* samples, int64_t frames) {
  if (!m_file) return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Closed %1 is not open for writing.", text(m_path));
  if (static_cast<uint64_t>(m_written + frames) > m_dataLimit / m_frameBytes)
    return tooLarge(static_cast<uint64_t>(m_written + frames) * m_frameBytes);
  const sf_count_t put = sf_writef_double(sndfile(m_file), samples, frames);
  if (put != frames) {
    const std::string why = writeError();
    return fail(why.c_str());
  }
  m_written += frames;
  return nullptr;
}

CError* CAudioFileWriter::write(const double* const* channels, int32_t frames) {
  const int32_t count = m_shape.channels;
  const size_t want = static_cast<size_t>(std::min<int64_t>(frames, chunkFrames) * count);
  if (m_interleaved.size() < want) m_interleaved.resize(want);
  for (int32_t done = 0; done < frames;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames - done, chunkFrames));
    for (int32_t i = 0; i < n; ++i)
      for (int32_t c = 0; c < count; ++c) m_interleaved[static_cast<size_t>(i * count + c)] = channels[c][done + i];
    if (CError* err = writeInterleaved(m_interleaved.data(), n)) return BVK_PASS(err);
    done += n;
  }
  return nullptr;
}

// A WAVE file's header is written last, in the room left for it: RIFF while the sizes
// fit its 32 bits, RF64 past them.
CError* CAudioFileWriter::finish() {
  if (!m_file) {
    if (m_out.temporary().empty())
      return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Closed %1 is not open for writing.", text(m_path));
    return nullptr;
  }
  const int closed = sf_close(sndfile(m_file));
  m_file = nullptr;
  if (m_stream->failed) return writingFailed(m_path.c_str(), m_out);
  if (closed != 0) return fail("closing the file failed");
  if (m_wave) {
    const uint64_t dataBytes = static_cast<uint64_t>(m_stream->length);
    static const uint8_t pad = 0;
    if ((dataBytes & 1) && !m_out.writeAt(&pad, 1, m_stream->base + static_cast<long long>(dataBytes)))
      return writingFailed(m_path.c_str(), m_out);
    m_rf64 = waveNeedsRf64(m_shape, dataBytes);
    const std::vector<uint8_t> header = waveFileHeader(m_shape, dataBytes, m_rf64);
    if (!m_out.writeAt(header.data(), header.size(), 0)) return writingFailed(m_path.c_str(), m_out);
  }
  if (!m_out.finish()) return writingFailed(m_path.c_str(), m_out);
  return nullptr;
}

CError* CAudioFileWriter::commit() {
  if (CError* err = finish()) return BVK_PASS(err);
  if (!m_out.commit()) return writingFailed(m_path.c_str(), m_out);
  return nullptr;
}

[[nodiscard]] CError* writeAudioFile(const char* path, const CAudioData& data, CFileSampleType type) {
  CAudioFileWriter writer;
  if (CError* err = writer.open(path, data.sampleRate, data.channelCount(), type, data.channelMask))
    return BVK_PASS(err);
  CAudioDataSource source(data);
  std::vector<std::vector<double>> block(static_cast<size_t>(data.channelCount()), std::vector<double>(chunkFrames));
  std::vector<double*> from;
  for (auto& b : block) from.push_back(b.data());
  for (;;) {
    int32_t got = 0;
    if (CError* err = source.read(from.data(), chunkFrames, got)) return BVK_PASS(err);
    if (got > 0)
      if (CError* err = writer.write(from.data(), got)) return BVK_PASS(err);
    if (got < chunkFrames) break;
  }
  if (CError* err = writer.commit()) return BVK_PASS(err);
  return nullptr;
}

// ---- demo signal ---------------------------------------------------------------------------

CDemoSignal::CDemoSignal(double sampleRate, double seconds, int32_t channels)
    : m_rate(sampleRate),
      m_seconds(seconds),
      m_channels(channels < 1 ? 1 : channels),
      m_frames(static_cast<int64_t>(seconds * sampleRate)) {
  // Peak at -1 dBFS.
  double peak = 0.0;
  CState s;
  for (int64_t i = 0; i < m_frames; ++i) {
    double left = 0.0, right = 0.0;
    next(s, i, left, right);
    peak = std::max({peak, std::fabs(left), std::fabs(right)});
  }
  m_gain = peak > 0.0 ? std::pow(10.0, -1.0 / 20.0) / peak : 0.0;
}

void CDemoSignal::next(CState& s, int64_t i, double& left, double& right) const {
  constexpr double pi = 3.14159265358979323846;
  const double beat = 60.0 / 120.0;  // 120 beats per minute, eighth-note hi-hats
  const double t = static_cast<double>(i) / m_rate;
  const double inBeat = std::fmod(t, beat);
  const int64_t beatIndex = static_cast<int64_t>(t / beat);
  const double inEighth = std::fmod(t, beat / 2.0);
  // Kick on every beat: a falling sine with a fast decay and a click.
  const double kickPhase = 2.0 * pi * (48.0 * inBeat + 110.0 * (1.0 - std::exp(-inBeat * 30.0)) / 30.0);
  const double kick = std::sin(kickPhase) * std::exp(-inBeat * 9.0) * 0.9;
  // Snare on beats 2 and 4: band-limited noise and a tone. The noise is a small
  // xorshift generator, -1..1.
  s.noise ^= s.noise << 13;
  s.noise ^= s.noise >> 7;
  s.noise ^= s.noise << 17;
  const double n = static_cast<double>(s.noise >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  double snare = 0.0;
  if (beatIndex % 2 == 1) {
    s.snareLow += 0.35 * (n - s.snareLow);
    const double body = std::sin(2.0 * pi * 190.0 * inBeat) * std::exp(-inBeat * 25.0);
    snare = (0.55 * (n - s.snareLow) + 0.35 * body) * std::exp(-inBeat * 14.0);
  }
  // Hi-hat on every eighth: high-passed noise, very short.
  const double hp = n - s.hat;
  s.hat = n;
  const double hat = 0.18 * hp * std::exp(-inEighth * 60.0);
  // Sustained chord (A minor: 110, 130.8, 164.8 Hz with a few partials) that swells
  // in, holds and fades out.
  const double swell = std::min(1.0, t / 1.5) * std::min(1.0, std::max(0.0, (m_seconds - t) / 1.0));
  double pad = 0.0;
  const double roots[3] = {110.0, 130.81, 164.81};
  for (double r : roots)
    for (int k = 1; k <= 4; ++k) pad += std::sin(2.0 * pi * r * k * t + 0.3 * k) / (k * k);
  pad *= 0.09 * swell * (1.0 + 0.15 * std::sin(2.0 * pi * 0.25 * t));
  left = kick + snare + 0.8 * hat + pad;
  right = kick + 0.9 * snare + 1.1 * hat + pad;
}

CError* CDemoSignal::read(double* const* channels, int32_t frames, int32_t& got) {
  got = static_cast<int32_t>(std::clamp<int64_t>(m_frames - m_pos, 0, frames));
  for (int32_t i = 0; i < got; ++i) {
    double left = 0.0, right = 0.0;
    next(m_state, m_pos + i, left, right);
    for (int32_t c = 0; c < m_channels; ++c)
      channels[c][i] = m_channels == 1 ? 0.5 * (left + right) * m_gain : (c % 2 == 0 ? left : right) * m_gain;
  }
  m_pos += got;
  return nullptr;
}

void makeDemoSignal(CAudioData& out, double sampleRate, double seconds, int32_t channels) {
  CDemoSignal demo(sampleRate, seconds, channels);
  out.sampleRate = sampleRate;
  out.channelMask = 0;
  out.resize(demo.channelCount(), demo.frames());
  std::vector<double*> to;
  for (auto& c : out.channels) to.push_back(c.data());
  int32_t got = 0;
  for (int64_t pos = 0; pos < demo.frames(); pos += got) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(demo.frames() - pos, chunkFrames));
    if (CError* err = demo.read(to.data(), n, got)) CError::destroy(err);  // never fails
    for (double*& p : to) p += got;
  }
}

}  // namespace bvk::host
