// What the text-source compilers (tarno-isc, tarno-fontc) share: the folder part of a
// path, put before the names a source gives to find them beside it, the reading of a
// line-based source, in which '#' starts a comment and a line's words are separated by
// white space, and the dependency file that tells the build what an output was made from.
#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarnotools {

// The folder part of a path with its trailing '/' ("fonts/" of "fonts/ui.txt"), or empty
// for a bare name: put before a name, it names a file beside path.
inline std::string folderPrefix(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Hands every line with words to command(words, line, number, message) (line: without
// its comment; number: from 1). False with error "<path>: cannot be read" or, when
// command returns false, "<path>:<number>: <message>".
template <class Command>
bool readManifestLines(const std::string& path, std::string& error, Command&& command) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    std::string message;
    if (!command(w, line, number, message)) {
      error = path + ":" + std::to_string(number) + ": " + message;
      return false;
    }
  }
  return true;
}

// A path as a make-style dependency file writes it, as the compilers write theirs: a
// blank escaped with a backslash (the backslashes just before it doubled), '#' escaped,
// '$' doubled; any other backslash is the path's own. A blank left as it is splits the
// path in two, and the build looks for two files that are not there and makes the output
// again every time.
inline std::string depEscape(const std::string& path) {
  std::string out;
  size_t backslashes = 0;  // those just written, before c
  for (char c : path) {
    if (c == ' ') out.append(backslashes + 1, '\\');
    if (c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

// Writes depfile: output made from source and the inputs. Whether it was written whole.
inline bool writeDepFile(const std::string& depfile, const std::string& output, const std::string& source,
                         const std::vector<std::string>& inputs) {
  std::ofstream d(depfile);
  d << depEscape(output) << ":";
  d << " " << depEscape(source);
  for (const std::string& f : inputs) d << " " << depEscape(f);
  d << "\n";
  d.close();
  return !d.fail();
}

}  // namespace tarnotools
