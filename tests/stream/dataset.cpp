// Data sets: loading from resources and bytes, saving to files and bytes.
#include <dirent.h>

#include "Core/Streams/CDataSet.h"
#include "Core/Streams/CMemoryReader.h"
#include "stream_util.h"

using namespace bvk;
using namespace streamtest;

namespace {

// A data set of strings: count, then the strings. Its write can be made to fail after
// a number of strings.
class CTestSet : public CDataSet {
 public:
  uint32_t getTypeId() const override { return streamId("tset"); }
  [[nodiscard]] CError* read(CInputStream& s) override {
    items.clear();
    uint32_t n = 0;
    if (CError* err = s.readUInt32(n)) return BVK_PASS(err);
    for (uint32_t i = 0; i < n; ++i) {
      CString text;
      if (CError* err = s.readString(text)) return BVK_PASS(err);
      items.emplace_back(text.c_str());
    }
    return nullptr;
  }
  [[nodiscard]] CError* write(COutputStream& s) override {
    if (CError* err = s.writeUInt32(static_cast<uint32_t>(items.size()))) return BVK_PASS(err);
    for (size_t i = 0; i < items.size(); ++i) {
      if (static_cast<int>(i) == failAt) return BVK_ERR(nullptr, "@bvkstr_CTestSet_write_Fail Test write failure.");
      if (CError* err = s.writeString(items[i].c_str())) return BVK_PASS(err);
    }
    return nullptr;
  }
  std::vector<std::string> items;
  int failAt = -1;
};

CTestSet makeSet(size_t n) {
  CTestSet s;
  for (size_t i = 0; i < n; ++i) s.items.push_back("item " + std::to_string(i) + std::string(i % 50, '*'));
  return s;
}

std::vector<std::string> folderEntries(const std::string& path) {
  std::vector<std::string> out;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

}  // namespace

TEST(DataSet, BytesRoundTrip) {
  CTestSet a = makeSet(100);
  CByteArray bytes;
  EXPECT_OK(a.saveToBytes(bytes));
  CTestSet b;
  EXPECT_OK(b.loadFromBytes(bytes));
  EXPECT_EQ(b.items, a.items);

  // On failure the array is left as it was.
  a.failAt = 3;
  CByteArray kept;
  kept.assign("keep", 4);
  const std::vector<std::string> l = lines(a.saveToBytes(kept));
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "Test write failure.");
  EXPECT_NE(l[2].find("Sources/Core/Streams/CDataSet.cpp( "), std::string::npos);
  EXPECT_EQ(toBytes(kept), (Bytes{'k', 'e', 'e', 'p'}));
}

TEST(DataSet, FileRoundTripAddsNothing) {
  tarnotest::TempFolder dir;
  const std::string path = dir.file("set.tset");
  CTestSet a = makeSet(2000);  // more than one 32,768-byte buffer
  EXPECT_OK(a.saveToFile(path.c_str()));
  CByteArray bytes;
  EXPECT_OK(a.saveToBytes(bytes));
  EXPECT_EQ(readFile(path), toBytes(bytes));
  CTestSet b;
  EXPECT_OK(b.loadResource(path.c_str()));
  EXPECT_EQ(b.items, a.items);
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"set.tset"});
}

// A failed save leaves the previous file as it was and no temporary file behind.
TEST(DataSet, FailedSaveKeepsPreviousFile) {
  tarnotest::TempFolder dir;
  const std::string path = dir.file("set.tset");
  CTestSet old = makeSet(3);
  EXPECT_OK(old.saveToFile(path.c_str()));
  const Bytes before = readFile(path);

  CTestSet broken = makeSet(3000);
  broken.failAt = 2500;  // after several buffers reached the file
  EXPECT_EQ(message(broken.saveToFile(path.c_str())), "Test write failure.");
  EXPECT_EQ(readFile(path), before);
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"set.tset"});

  // A folder that cannot be written to: the open error, and the old file stays.
  const std::string missing = dir.file("no-folder/set.tset");
  const std::string msg = message(old.saveToFile(missing.c_str()));
  EXPECT_EQ(msg.rfind("Unable to open file '" + missing + ".", 0), 0u) << msg;
  EXPECT_NE(msg.find("' for rewriting (error 2)."), std::string::npos) << msg;

  // A successful save replaces the content.
  CTestSet fresh = makeSet(5);
  EXPECT_OK(fresh.saveToFile(path.c_str()));
  CTestSet back;
  EXPECT_OK(back.loadResource(path.c_str()));
  EXPECT_EQ(back.items, fresh.items);
}

TEST(DataSet, LoadsCompiledInResourceFromMemory) {
  CTestSet a = makeSet(4);
  CByteArray bytes;
  EXPECT_OK(a.saveToBytes(bytes));
  Bytes blob;
  putU32(blob, static_cast<uint32_t>(bytes.size));
  blob.insert(blob.end(), bytes.data, bytes.data + bytes.size);
  const CResourceTableEntry table[] = {{blob.data(), "sets/memory.tset"}, {nullptr, nullptr}};
  CResourceReader::registerTable(table);
  CTestSet b;
  EXPECT_OK(b.loadResource("sets/memory.tset"));
  EXPECT_EQ(b.items, a.items);

  // Neither compiled in nor a file: the open error with the locations of the resource
  // reader and of the data set.
  const std::vector<std::string> l = lines(b.loadResource("sets/missing.tset"));
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], "Unable to open file 'sets/missing.tset' for reading (error 2).");
  EXPECT_NE(l[2].find("Sources/Core/Streams/CResourceReader.cpp( "), std::string::npos);
  EXPECT_NE(l[3].find("Sources/Core/Streams/CDataSet.cpp( "), std::string::npos);
  CResourceReader::releaseRegistry();
}
