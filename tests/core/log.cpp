// Log output: the log file (replaced on the first write and after logClear, appended
// otherwise), the console outlet and the console window's 250-line limit.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/System/CLog.h"
#include "Core/Text/CString.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

class LogFile : public testing::Test {
 protected:
  void SetUp() override {
    path = testing::TempDir() + "log_test_" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    writeFile(path, "old contents\n");
  }
  void TearDown() override {
    bvk::setLogFilePath("");
    bvk::logConsole = nullptr;
    std::remove(path.c_str());
  }
  std::string path;
};

// Records what reaches the console outlet.
class RecordingConsole : public bvk::CConsole {
 public:
  void clear() override { texts.push_back("<clear>"); }
  void print(const char* text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

}  // namespace

TEST_F(LogFile, ReplacedOnFirstWriteThenAppended) {
  // Each step: what is written (null: logClear), with or without a line feed, and the
  // file contents afterwards.
  struct Step {
    const char* text;
    bool lineFeed;
    const char* contents;
  };
  const Step steps[] = {
      {"first", true, "first\n"},
      {"second", false, "first\nsecond"},
      {" part", true, "first\nsecond part\n"},
      {nullptr, false, "first\nsecond part\n"},  // logClear alone does not touch the file
      {"after clear", true, "after clear\n"},
      {"", true, "after clear\n\n"},
      {nullptr, false, "after clear\n\n"},
      {nullptr, false, "after clear\n\n"},
      {"again", false, "again"},
  };
  bvk::setLogFilePath(path.c_str());
  EXPECT_STREQ(bvk::logFilePath, path.c_str());
  EXPECT_EQ(readFile(path), "old contents\n");  // naming the file writes nothing yet
  for (const Step& s : steps) {
    if (s.text)
      bvk::logText(s.text, s.lineFeed);
    else
      bvk::logClear();
    EXPECT_EQ(readFile(path), s.contents) << (s.text ? s.text : "<logClear>");
  }

  // Naming the file again starts a new one as well.
  bvk::setLogFilePath(path.c_str());
  bvk::logText("renamed", true);
  EXPECT_EQ(readFile(path), "renamed\n");
}

TEST_F(LogFile, EmptyPathAndNoConsoleWriteNothing) {
  EXPECT_STREQ(bvk::logFilePath, "");  // the product's value
  EXPECT_EQ(bvk::logConsole.load(), nullptr);
  testing::internal::CaptureStderr();
  bvk::logText("nowhere", true);
  bvk::logClear();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(readFile(path), "old contents\n");

  // Back to no path after having one: nothing more reaches the old file.
  bvk::setLogFilePath(path.c_str());
  bvk::logText("one", true);
  bvk::setLogFilePath(nullptr);
  bvk::logText("two", true);
  EXPECT_EQ(readFile(path), "one\n");
}

TEST_F(LogFile, ConsoleReceivesTextsWithoutLineFeedOutsideTheFile) {
  RecordingConsole console;
  bvk::logConsole = &console;
  bvk::setLogFilePath(path.c_str());
  bvk::logText("a", true);
  bvk::logText("b", false);
  bvk::logClear();
  bvk::logText("c", true);
  EXPECT_EQ(console.texts, (std::vector<std::string>{"a", "b", "<clear>", "c"}));
  EXPECT_EQ(readFile(path), "c\n");
}

TEST_F(LogFile, ConcurrentWritersKeepEachTextWithItsLineFeed) {
  bvk::setLogFilePath(path.c_str());
  constexpr int threads = 4, perThread = 150;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t] {
      for (int i = 0; i < perThread; ++i) {
        const std::string text = "thread " + std::to_string(t) + " text " + std::to_string(i);
        bvk::logText(text.c_str(), true);
      }
    });
  }
  for (auto& th : pool) th.join();

  std::istringstream in(readFile(path));
  std::set<std::string> seen;
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ++count;
    seen.insert(line);
  }
  EXPECT_EQ(count, threads * perThread);
  EXPECT_EQ(static_cast<int>(seen.size()), threads * perThread);
  for (int t = 0; t < threads; ++t)
    for (int i = 0; i < perThread; ++i)
      EXPECT_TRUE(seen.count("thread " + std::to_string(t) + " text " + std::to_string(i)));
}

TEST(ConsoleWindow, KeepsTheLast250Lines) {
  bvk::CConsoleWindow console(7);
  EXPECT_EQ(console.value(), 7);
  bvk::logConsole = &console;
  testing::internal::CaptureStderr();
  for (int i = 1; i <= 251; ++i) bvk::logText(("line " + std::to_string(i)).c_str(), true);
  const std::string echoed = testing::internal::GetCapturedStderr();

  ASSERT_EQ(console.lineCount(), 250);
  EXPECT_EQ(std::string(console.lineAt(0).c_str()), "line 2");
  EXPECT_EQ(std::string(console.lineAt(249).c_str()), "line 251");
  EXPECT_EQ(console.lineAt(250).length(), 0);
  EXPECT_EQ(console.lineAt(-1).length(), 0);

  // Every text is echoed to standard error, one per line.
  EXPECT_EQ(echoed.rfind("line 1\nline 2\n", 0), 0u);
  EXPECT_EQ(echoed.substr(echoed.size() - 9), "line 251\n");

  testing::internal::CaptureStderr();
  for (int i = 0; i < 300; ++i) console.print("more");
  EXPECT_EQ(console.lineCount(), 250);

  bvk::logClear();
  EXPECT_EQ(console.lineCount(), 0);
  console.print("after");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(console.lineCount(), 1);
  EXPECT_EQ(bvk::logConsole.load(), &console);
}

TEST(ConsoleWindow, UnregistersWhenDestroyed) {
  {
    bvk::CConsoleWindow console;
    bvk::logConsole = &console;
  }
  EXPECT_EQ(bvk::logConsole.load(), nullptr);
  bvk::logText("no console left", true);  // must not reach the destroyed one

  // Another registered console stays registered.
  RecordingConsole other;
  bvk::logConsole = &other;
  { bvk::CConsoleWindow unrelated; }
  EXPECT_EQ(bvk::logConsole.load(), &other);
  bvk::logConsole = nullptr;
}

// Naming, renaming and dropping the log file while other threads log: every text ends
// up whole, with its line feed, in the file named when it was written (or nowhere).
TEST_F(LogFile, PathChangesWhileOthersLog) {
  const std::string other = path + ".other";
  constexpr int writers = 3, perWriter = 200;
  std::atomic<bool> done{false};
  std::thread changer([&] {
    const std::string* paths[] = {&path, &other, nullptr};
    for (int i = 0; !done.load(); ++i) {
      const std::string* p = paths[i % 3];
      bvk::setLogFilePath(p ? p->c_str() : nullptr);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> pool;
  for (int t = 0; t < writers; ++t) {
    pool.emplace_back([t] {
      for (int i = 0; i < perWriter; ++i) bvk::logText(("w" + std::to_string(t) + "-" + std::to_string(i)).c_str(), true);
    });
  }
  for (auto& th : pool) th.join();
  done = true;
  changer.join();

  for (const std::string& file : {path, other}) {
    const std::string contents = readFile(file);
    if (contents == "<missing>" || contents == "old contents\n") continue;
    EXPECT_EQ(contents.back(), '\n') << file;
    std::istringstream in(contents);
    std::string line;
    while (std::getline(in, line)) {
      const size_t dash = line.find('-');
      ASSERT_TRUE(line.size() > 1 && line[0] == 'w' && dash != std::string::npos) << line;
      EXPECT_LT(std::stoi(line.substr(1, dash - 1)), writers) << line;
      EXPECT_LT(std::stoi(line.substr(dash + 1)), perWriter) << line;
    }
  }
  std::remove(other.c_str());
}
