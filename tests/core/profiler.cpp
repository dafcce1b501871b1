// Profiler list: loading and saving the list file, ids shared between processes under
// the file lock, and the bench counters' report lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Streams/CFile.h"
#include "Core/System/CError.h"
#include "Core/System/CLog.h"
#include "Core/System/CProfilerList.h"
#include "Core/Text/CString.h"
#include "support/TestFolder.h"

using bvk::CError;
using bvk::CProfilerList;
using bvk::CString;

namespace {

std::string takeFirstLine(CError* err) {
  std::string out = err ? std::string(err->line(0).c_str()) : std::string();
  CError::destroy(err);
  return out;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::map<std::string, int32_t> namesOf(const CProfilerList& list) {
  std::map<std::string, int32_t> out;
  for (auto* n = list.byName.first(); n; n = list.byName.next(n)) out[n->key.c_str()] = n->value;
  return out;
}

// Runs each test in a fresh working folder that holds the list file's folder.
class ProfilerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    saved = cwd;
    ASSERT_TRUE(folder.ok());
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    ASSERT_EQ(::mkdir("d:", 0755), 0);
    ASSERT_EQ(::mkdir("d:/libbvk", 0755), 0);
    ASSERT_EQ(::mkdir("d:/libbvk/Obj", 0755), 0);
    listFile = dir + "/" + CProfilerList::listPath;
  }
  // Back to the first working folder before the test's folder is removed.
  void TearDown() override {
    if (!saved.empty()) {
      EXPECT_EQ(::chdir(saved.c_str()), 0);
    }
  }
  const tarnotest::TempFolder folder{"profiler-test"};
  const std::string dir = folder.path();
  std::string saved, listFile;
};

// A child process that runs fn and ends with its result as exit status.
template <class Fn>
pid_t spawn(Fn fn) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  return pid;
}

// How many descriptors of this process are open on the file.
int descriptorsOn(const std::string& path) {
  char real[PATH_MAX];
  if (!::realpath(path.c_str(), real)) return -1;
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    link[n] = 0;
    if (std::string(link) == real) ++count;
  }
  return count;
}

int waitChild(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

TEST_F(ProfilerListTest, MissingListStartsEmptyAndSavesNewNames) {
  CProfilerList list;
  ASSERT_EQ(list.open(0), nullptr);
  EXPECT_EQ(list.maxId, -1);
  ASSERT_NE(list.file, nullptr);
  EXPECT_TRUE(list.file->isLocked());
  EXPECT_EQ(list.getId(CString("first")), 0);
  EXPECT_EQ(list.getId(CString("second")), 1);
  EXPECT_EQ(list.getId(CString("first")), 0);
  ASSERT_EQ(list.save(), nullptr);
  EXPECT_EQ(readAll(listFile), "0;first\n1;second\n");
  // The reader was handed over: a second save needs a new open.
  EXPECT_EQ(takeFirstLine(list.save()), "Unable to inherit file - file not open.");
}

TEST_F(ProfilerListTest, ListLinesAreReadAsIdAndName) {
  struct Case {
    const char* what;
    std::string content;
    std::map<std::string, int32_t> names;
    int32_t maxId;
  };
  const std::vector<Case> cases = {
      {"empty file", "", {}, -1},
      {"two records", "3;alpha\n7;beta\n", {{"alpha", 3}, {"beta", 7}}, 7},
      {"no final line feed", "4;a\n2;b", {{"a", 4}, {"b", 2}}, 4},
      {"blank lines, indentation and carriage returns", "\n\n  5;x\r\n\t6;y\r\n", {{"x", 5}, {"y", 6}}, 6},
      {"empty or bad id reads as 0", ";empty\nzz;bad\n", {{"empty", 0}, {"bad", 0}}, 0},
      {"id only gives an empty name", "9\n", {{"", 9}}, 9},
      {"hex id, extra fields, blank after the semicolon", "0x10;hex;more;fields\n12; spaced\n-2;neg\n",
       {{"hex", 16}, {" spaced", 12}, {"neg", -2}}, 16},
      {"UTF-8 names", "1;gr\xC3\xBC\xC3\x9F\n", {{"gr\xFC\xDF", 1}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeAll(listFile, c.content);
    CProfilerList list;
    ASSERT_EQ(list.open(-1), nullptr);
    EXPECT_EQ(list.file, nullptr);  // a negative time-out releases the file at once
    EXPECT_EQ(namesOf(list), c.names);
    EXPECT_EQ(list.maxId, c.maxId);
    EXPECT_EQ(list.getId(CString("new")), c.maxId + 1);
  }
}

TEST_F(ProfilerListTest, SaveRewritesInIdOrderAndCutsTheOldContent) {
  writeAll(listFile, "7;beta;with;a;long;tail;of;ignored;fields\n3;alpha\n\n\n");
  CProfilerList list;
  ASSERT_EQ(list.open(100), nullptr);
  EXPECT_EQ(list.getId(CString("beta")), 7);
  EXPECT_EQ(list.getId(CString("gamma")), 8);
  CString wide("w");
  wide.appendCode(0x20AC);
  EXPECT_EQ(list.getId(wide), 9);
  ASSERT_EQ(list.save(), nullptr);
  EXPECT_EQ(readAll(listFile), "3;alpha\n7;beta\n8;gamma\n9;w\xE2\x82\xAC\n");
  EXPECT_EQ(list.maxId, 9);  // the list stays as it was

  // Opened without keeping the file, save writes a new file without a lock.
  CProfilerList other;
  ASSERT_EQ(other.open(-1), nullptr);
  EXPECT_EQ(other.getId(CString("delta")), 10);
  ::remove(listFile.c_str());
  ASSERT_EQ(other.save(), nullptr);
  EXPECT_EQ(readAll(listFile), "3;alpha\n7;beta\n8;gamma\n9;w\xE2\x82\xAC\n10;delta\n");
}

TEST_F(ProfilerListTest, MissingFolderFailsWithTheOpenError) {
  ASSERT_EQ(::chdir(".."), 0);  // no d:/libbvk/Obj here (a fresh folder)
  const tarnotest::TempFolder empty("profiler-empty");
  ASSERT_TRUE(empty.ok());
  ASSERT_EQ(::chdir(empty.path().c_str()), 0);
  CProfilerList list;
  CError* err = list.open(0);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err->line(0).c_str(), "Unable to open file 'd:/libbvk/Obj/profiler.lst' for reading (error 2).");
  EXPECT_NE(std::string(err->line(err->lineCount() - 1).c_str()).find("Sources/Core/System/CProfilerList.cpp( "),
            std::string::npos);
  CError::destroy(err);
}

TEST_F(ProfilerListTest, LockHeldByAnotherProcess) {
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  writeAll(listFile, "0;base\n");
  const pid_t child = spawn([&] {
    CProfilerList list;
    if (CError* err = list.open(0)) {
      CError::destroy(err);
      return 1;
    }
    const int id = list.getId(CString("child"));
    char c = 1;
    if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) return 2;
    if (CError* err = list.save()) {
      CError::destroy(err);
      return 3;
    }
    return id == 1 ? 0 : 4;
  });
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);

  CProfilerList list;
  EXPECT_EQ(takeFirstLine(list.open(0)), "File was not locked.");
  EXPECT_EQ(list.file, nullptr);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(takeFirstLine(list.open(150)), "Lock wait timeout after 0.150 seconds.");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  // The time-out leaves no file open either.
  EXPECT_EQ(list.file, nullptr);
  EXPECT_EQ(descriptorsOn(listFile), 0);

  // Once the other process saved, the list holds its name.
  ASSERT_EQ(::write(go[1], &c, 1), 1);
  ASSERT_EQ(list.open(10000), nullptr);
  EXPECT_EQ(waitChild(child), 0);
  EXPECT_EQ(list.getId(CString("child")), 1);
  EXPECT_EQ(list.getId(CString("parent")), 2);
  ASSERT_EQ(list.save(), nullptr);
  EXPECT_EQ(readAll(listFile), "0;base\n1;child\n2;parent\n");
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST_F(ProfilerListTest, ProcessesNeverHandOutOneIdTwice) {
  constexpr int processes = 3;
  constexpr int rounds = 15;
  // Each process takes, round after round, an id for "shared" and for a name of its
  // own, and writes what it got into its report file.
  auto work = [&](int p) {
    std::ofstream report("report-" + std::to_string(p));
    for (int r = 0; r < rounds; ++r) {
      CProfilerList list;
      if (CError* err = list.open(20000)) {
        CError::destroy(err);
        return 1;
      }
      const std::string own = "p" + std::to_string(p) + "-" + std::to_string(r);
      report << "shared " << list.getId(CString("shared")) << "\n";
      report << own << " " << list.getId(CString(own.c_str())) << "\n";
      if (CError* err = list.save()) {
        CError::destroy(err);
        return 2;
      }
    }
    return 0;
  };
  std::vector<pid_t> children;
  for (int p = 1; p < processes; ++p) children.push_back(spawn([&, p] { return work(p); }));
  EXPECT_EQ(work(0), 0);
  for (pid_t pid : children) EXPECT_EQ(waitChild(pid), 0);

  CProfilerList final;
  ASSERT_EQ(final.open(-1), nullptr);
  const std::map<std::string, int32_t> names = namesOf(final);
  ASSERT_EQ(names.size(), static_cast<size_t>(processes * rounds + 1));
  std::map<int32_t, std::string> ids;
  for (const auto& n : names) EXPECT_TRUE(ids.emplace(n.second, n.first).second) << "id " << n.second << " twice";
  EXPECT_EQ(ids.begin()->first, 0);
  EXPECT_EQ(ids.rbegin()->first, processes * rounds);
  // Every process saw the ids the list ends with.
  for (int p = 0; p < processes; ++p) {
    std::ifstream report("report-" + std::to_string(p));
    std::string name;
    int32_t id;
    int lines = 0;
    while (report >> name >> id) {
      EXPECT_EQ(names.at(name), id) << name;
      ++lines;
    }
    EXPECT_EQ(lines, 2 * rounds);
  }
}

TEST(BenchCounter, ReportLines) {
  bvk::CBenchCounter counter;
  counter.add(3000000);
  counter.add(4000000);
  EXPECT_EQ(counter.calls, 2u);
  EXPECT_EQ(counter.ticks, 7000000u);
  EXPECT_EQ(counter.peakTicks, 4000000u);
  char line[1024];
  ASSERT_TRUE(counter.formatReport(line, sizeof line, 3));
  EXPECT_STREQ(line, "BENCH 3:    2.0 msec,       2 calls, 1.00000000 ms/call, 3500000 tk/call, peak 4000000 tk");
  counter = bvk::CBenchCounter();
  EXPECT_FALSE(counter.formatReport(line, sizeof line, 3));

  // At unload the used counters of the table report, last index first.
  const tarnotest::TempFolder folder("bench-log");
  ASSERT_TRUE(folder.ok());
  const std::string logPath = folder.file("log");
  const pid_t child = spawn([&] {
    bvk::setLogFilePath(logPath.c_str());
    bvk::benchCounters[2].add(3500000);
    bvk::benchCounters[7].add(1000);
    bvk::benchCounters[7].add(3000);
    std::exit(0);  // runs the static destructors
    return 0;
  });
  EXPECT_EQ(waitChild(child), 0);
  EXPECT_EQ(readAll(logPath),
            "BENCH 7:    0.0 msec,       2 calls, 0.00057143 ms/call, 2000 tk/call, peak 3000 tk\n"
            "BENCH 2:    1.0 msec,       1 calls, 1.00000000 ms/call, 3500000 tk/call, peak 3500000 tk\n");
}
