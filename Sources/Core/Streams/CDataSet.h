// Data sets: self-contained resources that read their whole content from an input
// stream and write it to an output stream (image sets, bitmap fonts). The base adds
// loading from a named resource or from bytes and saving to a file or to bytes; it
// adds nothing before or after the kind's own bytes.
#pragma once
#include <cstdint>

#include "Core/Objects/CCheckedObject.h"

namespace bvk {

class CError;
class CString;
class CByteArray;
class CInputStream;
class COutputStream;

class CDataSet : public CCheckedObject {
 public:
  ~CDataSet() override = default;

  // The kind as four ASCII letters, the first in the lowest byte.
  virtual uint32_t getTypeId() const = 0;
  // Replaces the content with what is read from the stream.
  [[nodiscard]] virtual CError* read(CInputStream& stream) = 0;
  // Writes the whole content.
  [[nodiscard]] virtual CError* write(COutputStream& stream) = 0;

  // From a compiled-in resource of that name, else from the file of that name.
  [[nodiscard]] CError* loadResource(const CString& name);
  // From a byte array (not copied; it must stay unchanged during the call).
  [[nodiscard]] CError* loadFromBytes(const CByteArray& bytes);
  // Replaces the file's content. The data set is written to a temporary file beside
  // it, which is synced and then renamed over the file: a failed save leaves the
  // previous file as it was.
  [[nodiscard]] CError* saveToFile(const CString& path);
  // Into a byte array; on failure the array is left as it was.
  [[nodiscard]] CError* saveToBytes(CByteArray& bytes);
};

}  // namespace bvk
