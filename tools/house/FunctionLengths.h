// The lengths of the function bodies of a C++ source: a brace count over the text with
// its comments, string and character literals and preprocessor lines blanked out, so
// that only the code's own braces are counted. Of a preprocessor conditional only the
// first branch is read (its #else and #elif branches would repeat its braces).
#pragma once

#include <string>
#include <vector>

namespace tarno::house {

struct FunctionLength {
  std::string name;   // as written before the parameter list, with enclosing classes
  int firstLine = 0;  // the line of the body's opening brace (1-based)
  int lines = 0;      // from the opening to the closing brace, both lines counted
};

// The source with comments, literals and preprocessor lines replaced by spaces (line
// breaks kept, so that positions keep their line).
std::string blankNonCode(const std::string& source);

// Every function body of the source (free functions, member functions written inside or
// outside their class, constructors); lambdas and local classes count as part of the
// function they are written in.
std::vector<FunctionLength> measureFunctions(const std::string& source);

}  // namespace tarno::house
