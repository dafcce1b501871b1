// Loading and saving of data sets.
#include "Core/Streams/CDataSet.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "Core/Streams/CFile.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"

namespace bvk {

namespace {

std::atomic<uint32_t> dataSetTempCounter{0};

CByteArray dataSetSystemName(const CString& name) {
  CByteArray utf8;
  CString::toUtf8(utf8, name);
  return utf8;
}

}  // namespace

CError* CDataSet::loadResource(const CString& name) {
  CResourceReader reader;
  if (CError* err = reader.open(name)) return BVK_PASS(err);
  if (CError* err = read(reader)) return BVK_PASS(err);
  return nullptr;
}

CError* CDataSet::loadFromBytes(const CByteArray& bytes) {
  CMemoryReader reader(bytes.data, bytes.size);
  if (CError* err = read(reader)) return BVK_PASS(err);
  return nullptr;
}

// Writes the data set into the file at tempName, syncs and closes it. The streams are
// released on every path.
[[nodiscard]] static CError* dataSetWriteFile(CDataSet& set, const CString& tempName) {
  CFileWriter writer;
  if (CError* err = writer.open(tempName, false)) return BVK_PASS(err);
  {
    COutputBufStream buffered;
    if (CError* err = buffered.open(&writer)) return BVK_PASS(err);
    if (CError* err = set.write(buffered)) return BVK_PASS(err);
    if (CError* err = buffered.flush()) return BVK_PASS(err);
  }
  if (CError* err = writer.flush()) return BVK_PASS(err);
  if (CError* err = writer.close()) return BVK_PASS(err);
  return nullptr;
}

CError* CDataSet::saveToFile(const CString& path) {
  const CString target = path.replaceChar('\\', '/');
  CString temp = target;
  temp += ".";
  temp += decimalText(getpid());
  temp += ".";
  temp += decimalText(dataSetTempCounter.fetch_add(1, std::memory_order_relaxed));
  temp += ".tmp";
  const CByteArray tempUtf8 = dataSetSystemName(temp);
  if (CError* err = dataSetWriteFile(*this, temp)) {
    std::remove(reinterpret_cast<const char*>(tempUtf8.data));
    return BVK_PASS(err);
  }
  const CByteArray targetUtf8 = dataSetSystemName(target);
  if (std::rename(reinterpret_cast<const char*>(tempUtf8.data), reinterpret_cast<const char*>(targetUtf8.data)) != 0) {
    const int e = errno;
    std::remove(reinterpret_cast<const char*>(tempUtf8.data));
    return BVK_ERR(nullptr, "@bvkstr_CDataSet_saveToFile_RenameError Unable to replace file '%1' (error %2).", target,
                   decimalText(e));
  }
  return nullptr;
}

CError* CDataSet::saveToBytes(CByteArray& bytes) {
  CWriteSeqBuffer buffer;
  if (CError* err = write(buffer)) return BVK_PASS(err);
  buffer.moveTo(bytes);
  return nullptr;
}

}  // namespace bvk
