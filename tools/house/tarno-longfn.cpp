// Names every function of the given C++ sources (files, or folders read recursively for
// .cpp, .cc, .h and .hpp files) whose body is longer than a limit:
//   tarno-longfn [--max N] [--allow NAME]... [--allow-file FILE] PATH...
// A function named with --allow (or on a line of the allow file; # starts a comment) is
// reported but not counted; a listed name that is no longer too long is reported as
// such, so that the list can be emptied. Exits 1 when any other function is too long.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FunctionLengths.h"

namespace fs = std::filesystem;

namespace {

bool isSource(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".cpp" || ext == ".cc" || ext == ".h" || ext == ".hpp";
}

std::vector<fs::path> sourcesOf(const std::vector<std::string>& paths) {
  std::vector<fs::path> files;
  for (const std::string& p : paths) {
    if (fs::is_directory(p)) {
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file() && isSource(e.path())) files.push_back(e.path());
    } else
      files.emplace_back(p);
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool readAllowFile(const std::string& path, std::set<std::string>& allowed) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    const size_t b = line.find_first_not_of(" \t\r");
    const size_t e = line.find_last_not_of(" \t\r");
    if (b != std::string::npos) allowed.insert(line.substr(b, e - b + 1));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int limit = 150;
  std::set<std::string> allowed;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--max" && i + 1 < argc) {
      char* end = nullptr;
      limit = static_cast<int>(std::strtol(argv[++i], &end, 10));
      if (!end || *end || limit < 1) {
        std::cerr << "tarno-longfn: --max needs a whole number of lines above 0\n";
        return 2;
      }
    } else if (a == "--allow" && i + 1 < argc) {
      allowed.insert(argv[++i]);
    } else if (a == "--allow-file" && i + 1 < argc) {
      if (!readAllowFile(argv[++i], allowed)) {
        std::cerr << "tarno-longfn: cannot read " << argv[i] << "\n";
        return 2;
      }
    } else {
      paths.push_back(a);
    }
  }
  if (paths.empty()) {
    std::cerr << "usage: tarno-longfn [--max N] [--allow NAME]... [--allow-file FILE] PATH...\n";
    return 2;
  }

  int tooLong = 0;
  int unreadable = 0;
  std::set<std::string> stillLong;
  for (const fs::path& file : sourcesOf(paths)) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << file.string() << ": cannot read\n";
      ++unreadable;
      continue;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<tarno::house::FunctionLength> found;
    try {
      found = tarno::house::measureFunctions(text.str());
    } catch (const std::exception& e) {
      std::cerr << file.string() << ": cannot be measured: " << e.what() << "\n";
      ++unreadable;
      continue;
    }
    for (const auto& f : found) {
      if (f.lines <= limit) continue;
      const bool listed = allowed.count(f.name) > 0;
      std::cout << file.string() << ":" << f.firstLine << ": " << f.name << " is " << f.lines << " lines long (over "
                << limit << ")" << (listed ? ", allowed for now" : "") << "\n";
      if (listed)
        stillLong.insert(f.name);
      else
        ++tooLong;
    }
  }
  for (const std::string& name : allowed)
    if (!stillLong.count(name))
      std::cout << "allowed but no longer over " << limit << " lines: " << name << " (take it off the list)\n";
  if (tooLong > 0) std::cout << tooLong << " function(s) over " << limit << " lines\n";
  return tooLong > 0 || unreadable > 0 ? 1 : 0;
}
