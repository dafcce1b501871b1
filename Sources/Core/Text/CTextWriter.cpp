// Text writer: UTF-8 text through a buffered stream into a file writer.
#include "Core/Text/CTextWriter.h"

#include "Core/System/CError.h"

namespace bvk {

CTextWriter::CTextWriter() : lineEnd("\n") {}

CTextWriter::~CTextWriter() {
  CError::logAndDestroy(flush());
}

CError* CTextWriter::open(const CString& path) {
  if (CError* err = flush()) return BVK_PASS(err);
  if (CError* err = file.open(path, false)) return BVK_PASS(err);
  if (CError* err = output.open(&file)) return BVK_PASS(err);
  return nullptr;
}

CError* CTextWriter::inherit(CFileBase& source) {
  if (CError* err = flush()) return BVK_PASS(err);
  if (CError* err = file.inherit(source)) return BVK_PASS(err);
  if (CError* err = output.open(&file)) return BVK_PASS(err);
  return nullptr;
}

CError* CTextWriter::writeString(const CString& text, bool withLineEnd) {
  if (text.isWide()) {
    if (CError* err = output.writeWideChars(text.wideData(), false)) return BVK_PASS(err);
  } else {
    if (CError* err = output.writeChars(text.c_str(), false)) return BVK_PASS(err);
  }
  if (withLineEnd) {
    if (CError* err = writeString(lineEnd, false)) return BVK_PASS(err);
  }
  return nullptr;
}

CError* CTextWriter::flush() {
  if (CError* err = output.flush()) return BVK_PASS(err);
  return nullptr;
}

CError* CTextWriter::close(bool truncate) {
  if (CError* err = flush()) return BVK_PASS(err);
  if (truncate) {
    if (CError* err = file.truncate()) return BVK_PASS(err);
  }
  if (CError* err = file.close()) return BVK_PASS(err);
  return nullptr;
}

}  // namespace bvk
