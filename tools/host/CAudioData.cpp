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
void putLe32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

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

bool writeAt(int fd, const void* from, size_t n, off_t at) {
  const auto* p = static_cast<const uint8_t*>(from);
  while (n > 0) {
    const ssize_t put = pwrite(fd, p, n, at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
    at += put;
  }
  return true;
}

// The frames a WAVE file's header gives: its data chunk's size over the frame size (for
// PCM and float data, where every frame has one size); -1 when it does not say.
int64_t waveFramesPromised(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  uint8_t head[12];
  if (!readAt(fd, head, sizeof head, 0) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
    return -1;
  uint32_t frameBytes = 0;
  off_t at = 12;
  for (int k = 0; k < 256 && at + 8 <= st.st_size; ++k) {
    uint8_t chunk[8 + 16];
    if (!readAt(fd, chunk, 8, at)) return -1;
    const uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || !readAt(fd, chunk + 8, 16, at + 8)) return -1;
      const uint16_t tag = le16(chunk + 8), channels = le16(chunk + 10), align = le16(chunk + 20),
                     bits = le16(chunk + 22);
      if ((tag == 1 || tag == 3 || tag == 0xFFFE) && channels > 0 && bits % 8 == 0 && align == channels * bits / 8)
        frameBytes = align;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // Writers that stream may leave the size open (0 or all ones).
      if (!frameBytes || size == 0 || size == 0xFFFFFFFFu) return -1;
      return static_cast<int64_t>(size / frameBytes);
    }
    at += 8 + static_cast<off_t>((static_cast<uint64_t>(size) + 1) & ~uint64_t(1));
  }
  return -1;
}

// ---- temporary files ------------------------------------------------------------------

// The temporary files of the open writers, for removeTemporaryAudioFiles: a slot is
// claimed, its path written, then marked ready; a signal handler only reads ready slots.
constexpr int tempSlots = 8;
char g_tempPaths[tempSlots][PATH_MAX];
std::atomic<int> g_tempState[tempSlots];  // 0 free, 1 being written, 2 ready

void registerTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (int k = 0; k < tempSlots; ++k) {
    int expected = 0;
    if (!g_tempState[k].compare_exchange_strong(expected, 1)) continue;
    std::memcpy(g_tempPaths[k], path.c_str(), path.size() + 1);
    g_tempState[k].store(2);
    return;
  }
}

void unregisterTemporary(const std::string& path) {
  for (int k = 0; k < tempSlots; ++k)
    if (g_tempState[k].load() == 2 && path == g_tempPaths[k]) {
      g_tempState[k].store(0);
      return;
    }
}

// A new temporary file in folder for the file name, open for reading and writing.
int makeTemporary(const std::string& folder, const std::string& name, std::string& path) {
  std::string pattern = folder + "/." + name.substr(0, 200) + ".part-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  const int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd >= 0) {
    path = buf.data();
    registerTemporary(path);
  }
  return fd;
}

void removeTemporary(std::string& path) {
  if (path.empty()) return;
  unlink(path.c_str());
  unregisterTemporary(path);
  path.clear();
}

// The permission bits the umask leaves of 0666 (Linux gives the umask in
// /proc/self/status; reading it there leaves the process's own untouched).
unsigned newFileMode() {
  unsigned mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "Umask:", 6) == 0) {
        mask = static_cast<unsigned>(std::strtoul(line + 6, nullptr, 8));
        break;
      }
    std::fclose(f);
  }
  return 0666u & ~mask;
}

// The file that writing path replaces: path itself (its folder resolved), or the file
// a link at path names; with the permission bits it keeps. An error when path is not a
// file that can be written.
[[nodiscard]] CError* resolveOutput(const char* path, std::string& target, unsigned& mode) {
  const std::string p = path;
  const size_t slash = p.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.empty() || name == "." || name == "..")
    return BVK_ERR(nullptr, "@bvkstr_CAudioFileWriter_NotFile Cannot write %1: it names a folder, not a file.",
                   text(path));
  struct stat st {};
  char real[PATH_MAX];
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    if (!realpath(path, real))
      return BVK_ERR(nullptr, "@bvkstr_CAudioFileWriter_Link Cannot write %1: it is a link that leads nowhere (%2).",
                     text(path), text(std::strerror(errno)));
    const std::string r = real;
    const size_t s = r.find_last_of('/');
    folder = s == 0 ? "/" : r.substr(0, s);
    name = r.substr(s + 1);
  }
  if (!realpath(folder.c_str(), real))
    return BVK_ERR(nullptr, "@bvkstr_CAudioFileWriter_Folder Cannot write %1: its folder %2: %3", text(path), text(folder),
                   text(std::strerror(errno)));
  target = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + name;
  if (stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode))
      return BVK_ERR(nullptr, "@bvkstr_CAudioFileWriter_NotRegular Cannot write %1: it is not a regular file.",
                     text(path));
    mode = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode = newFileMode();
  } else {
    return BVK_ERR(nullptr, "@bvkstr_CAudioFileWriter_Stat Cannot write %1: %2", text(path), text(std::strerror(errno)));
  }
  return nullptr;
}

// Copies the bytes of in from offset from on to out at offset to (in the kernel where
// it can).
bool copyRest(int in, off_t from, int out, off_t to) {
  for (;;) {
    const ssize_t n = copy_file_range(in, &from, out, &to, 1 << 24, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
    break;
  }
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    const ssize_t n = pread(in, buffer.data(), buffer.size(), from);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!writeAt(out, buffer.data(), static_cast<size_t>(n), to)) return false;
    from += n;
    to += n;
  }
}

}  // namespace

void removeTemporaryAudioFiles() {
  for (int k = 0; k < tempSlots; ++k)
    if (g_tempState[k].load() == 2) unlink(g_tempPaths[k]);
}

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
  if (type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX) m_promised = std::max(m_promised, waveFramesPromised(m_fd));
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

CAudioFileWriter::~CAudioFileWriter() { discard(); }

void CAudioFileWriter::discard() {
  if (m_file) sf_close(sndfile(m_file));
  m_file = nullptr;
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  removeTemporary(m_temp);
}

CError* CAudioFileWriter::fail(const char* why) {
  CError* err = BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Write Writing %1 failed: %2", text(m_path), text(why));
  discard();
  return err;
}

CError* CAudioFileWriter::open(const char* path, double sampleRate, int32_t channels, CFileSampleType type,
                               uint32_t mask) {
  discard();
  m_path = path;
  m_written = 0;
  const int major = majorTypeOf(path);
  if (!major)
    return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Type Unknown audio file type of %1 (use .wav, .w64, .aiff, .caf or .flac).",
                   text(path));
  if (channels < 1) return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Empty Nothing to write to %1.", text(path));
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(sampleRate));
  info.channels = channels;
  // Floating-point samples and more than two channels take the extensible header.
  const bool floating = type == CFileSampleType::float32 || type == CFileSampleType::float64;
  m_extensible = major == SF_FORMAT_WAV && (floating || channels > 2);
  info.format = (m_extensible ? SF_FORMAT_WAVEX : major) | subtypeOf(type);
  if (!sf_format_check(&info))
    return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Subtype %1 cannot hold %2-bit samples (FLAC takes 16 or 24 bits).",
                   text(path), CString::fromInt(bitsOf(type)));
  if (CError* err = resolveOutput(path, m_target, m_mode)) return BVK_PASS(err);
  const size_t slash = m_target.find_last_of('/');
  m_fd = makeTemporary(slash == 0 ? "/" : m_target.substr(0, slash), m_target.substr(slash + 1), m_temp);
  if (m_fd < 0)
    return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Open Cannot write the audio file %1: %2", text(path),
                   text(std::strerror(errno)));
  m_file = sf_open_fd(m_fd, SFM_WRITE, &info, SF_FALSE);
  if (!m_file) {
    CError* err = BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Open Cannot write the audio file %1: %2", text(path),
                          text(sf_strerror(nullptr)));
    discard();
    return err;
  }
  sf_command(sndfile(m_file), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  m_channels = channels;
  const uint32_t m = mask ? mask : waveChannelMask(channels);
  m_mask = bitCount(m) == channels ? m : 0;
  return nullptr;
}

CError* CAudioFileWriter::writeInterleaved(const double* samples, int64_t frames) {
  if (!m_file) return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Closed %1 is not open for writing.", text(m_path));
  const sf_count_t put = sf_writef_double(sndfile(m_file), samples, frames);
  if (put != frames) {
    const std::string why = sf_strerror(sndfile(m_file));
    return fail(why.c_str());
  }
  m_written += frames;
  return nullptr;
}

CError* CAudioFileWriter::write(const double* const* channels, int32_t frames) {
  const size_t want = static_cast<size_t>(std::min<int64_t>(frames, chunkFrames) * m_channels);
  if (m_interleaved.size() < want) m_interleaved.resize(want);
  for (int32_t done = 0; done < frames;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames - done, chunkFrames));
    for (int32_t i = 0; i < n; ++i)
      for (int32_t c = 0; c < m_channels; ++c)
        m_interleaved[static_cast<size_t>(i * m_channels + c)] = channels[c][done + i];
    if (CError* err = writeInterleaved(m_interleaved.data(), n)) return BVK_PASS(err);
    done += n;
  }
  return nullptr;
}

// The extensible header as libsndfile wrote it is finished here: the channel mask (when
// not 0) in place of the one it chose, and for a format other than PCM two bytes after
// the 22-byte extension. sox reads a cbSize field after the extension of every format
// but PCM and warns when the fmt chunk ends without it; the chunk size says 42 and the
// extension's own size stays 22, so readers that go by either skip the two bytes. A PCM
// header is mended in place; the others are copied with the new header into a second
// temporary file.
CError* CAudioFileWriter::commit() {
  if (!m_file) return BVK_ERR(nullptr, "@bvkstr_writeAudioFile_Closed %1 is not open for writing.", text(m_path));
  const int closed = sf_close(sndfile(m_file));
  m_file = nullptr;
  if (closed != 0) return fail("closing the file failed");
  if (m_extensible) {
    uint8_t head[12 + 8 + 40];
    const bool shape = readAt(m_fd, head, sizeof head, 0) && std::memcmp(head, "RIFF", 4) == 0 &&
                       std::memcmp(head + 8, "WAVEfmt ", 8) == 0 && le32(head + 16) == 40 && head[20] == 0xFE &&
                       head[21] == 0xFF;
    if (!shape) return fail("unexpected header");
    if (m_mask) putLe32(head + 20 + 20, m_mask);
    const bool pcm = head[20 + 24] == 1 && head[20 + 25] == 0;
    if (pcm) {
      if (!writeAt(m_fd, head, sizeof head, 0)) return fail(std::strerror(errno));
    } else {
      putLe32(head + 4, le32(head + 4) + 2);
      putLe32(head + 16, 42);
      const size_t slash = m_target.find_last_of('/');
      std::string second;
      const int fd = makeTemporary(slash == 0 ? "/" : m_target.substr(0, slash), m_target.substr(slash + 1), second);
      if (fd < 0) return fail(std::strerror(errno));
      static const uint8_t pad[2] = {0, 0};
      const bool ok = writeAt(fd, head, sizeof head, 0) && writeAt(fd, pad, 2, sizeof head) &&
                      copyRest(m_fd, sizeof head, fd, sizeof head + 2);
      const int copyErrno = errno;
      removeTemporary(m_temp);
      ::close(m_fd);
      m_fd = fd;
      m_temp = second;
      if (!ok) return fail(std::strerror(copyErrno));
    }
  }
  if (fchmod(m_fd, static_cast<mode_t>(m_mode)) != 0 || fsync(m_fd) != 0) return fail(std::strerror(errno));
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0) return fail(std::strerror(errno));
  if (rename(m_temp.c_str(), m_target.c_str()) != 0) return fail(std::strerror(errno));
  unregisterTemporary(m_temp);
  m_temp.clear();
  // The rename itself lasts once the folder is on disk.
  const size_t slash = m_target.find_last_of('/');
  const int dir = ::open(slash == 0 ? "/" : m_target.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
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
