// The resident memory of the process by what holds it, read from /proc/self/smaps, and
// a measurement in a fresh process: this program run again as a child, which reports
// what it measured on its standard output.
#pragma once
#include <string>
#include <vector>

namespace tarnobench {

// Resident bytes by kind of mapping: the heap (the system allocator's main arena), the
// anonymous mappings (the allocator's large blocks and its other arenas, thread stacks,
// other memory mapped without a file), the mappings of files (the code and data of the
// program, of its libraries and of the plug-ins' modules) and the rest (the stack, the
// kernel's pages).
struct CResidentParts {
  double heap = 0.0;
  double anonymous = 0.0;
  double files = 0.0;
  double other = 0.0;
  double total() const { return heap + anonymous + files + other; }
};
CResidentParts residentParts();
CResidentParts operator-(const CResidentParts& a, const CResidentParts& b);

// "memory KEY TOTAL HEAP ANONYMOUS FILES" (bytes): the line a child writes for each
// figure, and its reading back (false for any other line).
std::string memoryLine(const std::string& key, const CResidentParts& parts);
bool parseMemoryLine(const std::string& line, std::string& key, CResidentParts& parts);

// Runs this program (/proc/self/exe) with the arguments and returns what it wrote on its
// standard output; its standard error passes through. False when it could not be run or
// did not exit with status 0.
bool runSelf(const std::vector<std::string>& args, std::string& output);

}  // namespace tarnobench
