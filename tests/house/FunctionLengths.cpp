// The function-length measure of the house check: what counts as a function body, how
// its lines are counted, and that braces in comments, literals and preprocessor lines
// are not the code's.
#include "house/FunctionLengths.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using tarno::house::FunctionLength;
using tarno::house::measureFunctions;

namespace {

// "name:firstLine:lines" of every function found, in order.
std::vector<std::string> measured(const std::string& source) {
  std::vector<std::string> out;
  for (const FunctionLength& f : measureFunctions(source))
    out.push_back(f.name + ":" + std::to_string(f.firstLine) + ":" + std::to_string(f.lines));
  return out;
}

struct Case {
  const char* what;
  const char* source;
  std::vector<std::string> expected;
};

const Case cases[] = {
    {"a free function counts from its opening to its closing brace", "int f(int a)\n{\n    return a;\n}\n", {"f:2:3"}},
    {"braces in comments, strings, characters and raw strings are not counted",
     "void f() {\n  // }\n  /* { */ const char* s = \"}\\\"{\";\n  char c = '}'; char d = '\\'';\n"
     "  auto r = R\"x(})\" })x\";\n}\nvoid g() {}\n",
     {"f:1:6", "g:7:1"}},
    {"a digit separator is not a character literal",
     "int f() {\n  return 1'000'000;\n}\nint g() { return '{'; }\n",
     {"f:1:3", "g:4:1"}},
    {"member functions written in their class take the class's name, namespaces do not",
     "namespace bvk {\nclass CA : public CB {\npublic:\n  int m_x{3};\n  void f() const {\n  }\n"
     "  struct Inner { int g() noexcept { return 1; } };\n};\n}\n",
     {"CA::f:5:2", "CA::Inner::g:7:1"}},
    {"a constructor's braced member initializers are not its body",
     "CA::CA(int a)\n  : CB{a}, m_v{1, 2}, m_w(a)\n{\n  run();\n}\n",
     {"CA::CA:3:3"}},
    {"lambdas and local classes belong to the function that holds them",
     "void f() {\n  auto l = [](int x) {\n    return x;\n  };\n  struct L { void m() {} };\n}\n",
     {"f:1:6"}},
    {"initializers, enumerations and lambdas at namespace scope are not functions",
     "const int t[] = {\n  1, 2,\n};\nenum class E : int {\n  A,\n};\nauto l = [](int x) {\n  return x;\n};\n"
     "void f() {}\n",
     {"f:10:1"}},
    {"operators, destructors, templates and trailing return types",
     "template <typename T>\nbool X<T>::operator()(int a) const { return a; }\n"
     "bool X::operator==(const X&) const { return true; }\nX::~X() {}\n"
     "auto g() -> std::vector<int> {\n  return {};\n}\n",
     {"X::operator():2:1", "X::operator==:3:1", "X::~X:4:1", "g:5:3"}},
    {"a name made by a macro, and a function after a macro call without a semicolon",
     "int MEMBER(zeroBytes)(char* p, int n) {\n  return n;\n}\nREGISTER(CThing)\nvoid f() {\n}\n",
     {"MEMBER(zeroBytes):1:3", "f:5:2"}},
    {"of a preprocessor conditional only the first branch is read",
     "#if defined(A)\nvoid f() {\n#else\nvoid f(int) {\n#endif\n  work();\n}\n#define M {\n",
     {"f:2:6"}},
};

}  // namespace

TEST(FunctionLengths, MeasuresTheBodiesOfTheCases) {
  for (const Case& c : cases) EXPECT_EQ(measured(c.source), c.expected) << c.what;
}

TEST(FunctionLengths, UnbalancedBracesAreReported) {
  EXPECT_THROW(measureFunctions("void f() {\n"), std::runtime_error);
  EXPECT_THROW(measureFunctions("void f() {}\n}\n"), std::runtime_error);
}
