// The framework's byte streams over a host's VST 3 stream, for one state call. The
// host stream is not owned and must outlive the adapter.
//
// The adapters count the bytes the host stream says it moved: read and write succeed
// only when every byte went through (a host stream that delivers part of a request is
// asked again for the rest, and one that moves nothing more fails the call), so a
// truncated or failing host stream fails the state call instead of leaving or storing
// a partial state. readSome reports what the host delivered, 0 at the end.
#pragma once
#include <cstdint>

#include "Core/Streams/CStream.h"

namespace Steinberg {
class IBStream;
}

class CInputStreamVST : public bvk::CInputStream {
 public:
  explicit CInputStreamVST(Steinberg::IBStream* stream) : m_stream(stream) {}
  ~CInputStreamVST() override = default;
  CInputStreamVST(const CInputStreamVST&) = delete;
  CInputStreamVST& operator=(const CInputStreamVST&) = delete;

  [[nodiscard]] bvk::CError* read(void* buffer, uint32_t count) override;
  [[nodiscard]] bvk::CError* readSome(void* buffer, uint32_t* count) override;

 private:
  Steinberg::IBStream* m_stream;
};

class COutputStreamVST : public bvk::COutputStream {
 public:
  explicit COutputStreamVST(Steinberg::IBStream* stream) : m_stream(stream) {}
  ~COutputStreamVST() override = default;
  COutputStreamVST(const COutputStreamVST&) = delete;
  COutputStreamVST& operator=(const COutputStreamVST&) = delete;

  [[nodiscard]] bvk::CError* write(const void* data, uint32_t count) override;

 private:
  Steinberg::IBStream* m_stream;
};
