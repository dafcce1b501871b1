// Helpers shared by the parameter tests: the audio core's class-factory tables, a shared
// tree, byte images written to and read from memory, and error texts.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Core/Objects/CObject.h"
#include "Core/Startup/CApplication.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/System/CError.h"
#include "core/CoreTestSupport.h"
#include "support/FactoryTablesOnce.h"

namespace paramtest {

using bvk::CError;
using bvk::CObject;
using bvk::CString;
using coretest::str;

using Bytes = std::vector<uint8_t>;

// Registers the core runtime's and the audio core's factory tables once per process.
// The tests above the audio core register the product's tables first
// (support/ProductTables.h).
inline void registerAudioTables() {
  CError* err = tarnotest::registerAudioTablesOnce();
  EXPECT_EQ(err, nullptr) << str(CError::toString(err));
  CError::destroy(err);
}

// Owns an error and shows its lines.
struct Err {
  explicit Err(CError* e) : err(e) {}
  ~Err() { CError::destroy(err); }
  Err(const Err&) = delete;
  Err& operator=(const Err&) = delete;
  bool failed() const { return err != nullptr; }
  std::string first() const { return err ? str(err->line(0)) : std::string(); }
  std::string all() const { return err ? str(CError::toString(err)) : std::string(); }
  // True when a location line of the file carries the note.
  bool hasLocation(const char* file, const std::string& note) const {
    if (!err) return false;
    for (int32_t i = 1; i < err->lineCount(); ++i) {
      const std::string l = str(err->line(i));
      if (l.find(file) != std::string::npos && l.find("( ") != std::string::npos &&
          (note.empty() ||
           (l.size() >= note.size() + 4 && l.compare(l.size() - note.size() - 4, std::string::npos, " // " + note) == 0)))
        return true;
    }
    return false;
  }
  CError* err;
};

// Everything a writer produces, as bytes.
template <class F>
Bytes written(F&& write) {
  bvk::CWriteSeqBuffer buffer;
  CError* err = write(buffer);
  EXPECT_EQ(err, nullptr) << str(CError::toString(err));
  CError::destroy(err);
  bvk::CByteArray out;
  buffer.moveTo(out);
  return Bytes(out.data, out.data + out.size);
}

// Little-endian building blocks of expected images.
inline void u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void f64(Bytes& b, double v) {
  uint64_t bits = 0;
  static_assert(sizeof bits == sizeof v, "binary64");
  std::memcpy(&bits, &v, sizeof v);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}
inline void text(Bytes& b, const std::string& s) {
  u32(b, static_cast<uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// A reader over exactly the given bytes (a copy in an exactly sized block, so that a
// read past the end is caught by the sanitizers).
struct Reader {
  explicit Reader(const Bytes& b, size_t n) : bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)) {
    bytes.shrink_to_fit();
    reader = new bvk::CMemoryReader(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  explicit Reader(const Bytes& b) : Reader(b, b.size()) {}
  ~Reader() { delete reader; }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  bool atEnd() const {
    int64_t pos = 0;
    CError::destroy(reader->getPosition(pos));
    return pos == static_cast<int64_t>(bytes.size());
  }
  Bytes bytes;
  bvk::CMemoryReader* reader;
};

// Every prefix of the image is refused and the whole image is read without error;
// load(reader) reads one image into a fresh object and returns its error.
template <class Load>
void expectOnlyWholeImageLoads(const Bytes& image, Load&& load) {
  for (size_t n = 0; n <= image.size(); ++n) {
    Reader r(image, n);
    Err err(load(*r.reader));
    if (n < image.size()) {
      EXPECT_TRUE(err.failed()) << "prefix " << n << " of " << image.size();
    } else {
      EXPECT_FALSE(err.failed()) << err.all();
    }
  }
}

// Damaged input and the first line of the error it must give.
struct Damaged {
  const char* what;
  Bytes bytes;
  const char* message;
};

// Each damaged input is refused with its message; load(reader) reads one input into a
// fresh object and returns its error.
template <class Load>
void expectRefused(const std::vector<Damaged>& cases, Load&& load) {
  for (const Damaged& c : cases) {
    Reader r(c.bytes);
    Err err(load(*r.reader));
    EXPECT_EQ(err.first(), c.message) << c.what;
  }
}

// A shared tree built from the fixture description "Params.xml" (when the test
// embeds it) or empty, installed as the process's shared object while it lives.
class SharedTree {
 public:
  explicit SharedTree(const char* description) {
    registerAudioTables();
    root = new CObject();
    root->initAsRoot(nullptr);
    CObject::sharedObject = root;
    if (description) {
      CError* err = root->loadXMLData(CString(description), true);
      EXPECT_EQ(err, nullptr) << str(CError::toString(err));
      CError::destroy(err);
    }
  }
  ~SharedTree() {
    CObject::destroyTree(root);
    CObject::sharedObject = nullptr;
  }
  SharedTree(const SharedTree&) = delete;
  SharedTree& operator=(const SharedTree&) = delete;

  // Registers a test class under its factory name, with its own class record (for the
  // fixture trees of derived suites, before their description loads).
  template <class T>
  static void reg(const char* name, void (*regAttrs)(bvk::CObjectClassInfo&)) {
    static bvk::CObjectClassInfo info;
    regAttrs(info);
    CError::destroy(CObject::registerCreator(CString(name), bvk::createObjectOf<T>, &info));
  }

  // A child of the root made by its factory name, with the attributes applied and
  // the three initialisation phases run; the first error is returned (the object
  // stays in the tree).
  [[nodiscard]] CError* make(CObject*& out, const char* tag, const char* name,
               const std::vector<std::pair<const char*, const char*>>& attrs) {
    out = nullptr;
    if (CError* err = root->addChild(out, CString(tag), CString(name), false)) return err;
    for (auto& a : attrs)
      if (CError* err = out->setAttrString(CString(a.first), CString(a.second), true)) return err;
    if (CError* err = out->init()) return err;
    if (CError* err = out->postInit()) return err;
    return out->initChilds();
  }
  template <class T>
  T* make(const char* tag, const char* name, const std::vector<std::pair<const char*, const char*>>& attrs) {
    CObject* out = nullptr;
    CError* err = make(out, tag, name, attrs);
    EXPECT_EQ(err, nullptr) << str(CError::toString(err));
    CError::destroy(err);
    return dynamic_cast<T*>(out);
  }

  template <class T>
  T* find(const char* path) const {
    return dynamic_cast<T*>(root->findObject(CString(path)));
  }
  CObject* root;
};

}  // namespace paramtest
