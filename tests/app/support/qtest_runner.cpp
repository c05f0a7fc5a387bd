// main() of the window test programs: runs the QTest class named by its first
// argument, with the rest as QTest's options.  --list prints the classes the
// program holds; --expect CLASS... fails when it holds one not named (ctest
// runs it with the classes it knows, so that a class cmake has not seen fails
// instead of never running).
#include "support/qtest_runner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qm::test {
namespace {

std::map<std::string, TestClassMain>& registry() {
  static std::map<std::string, TestClassMain> classes;
  return classes;
}

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s CLASS [QTest options] | --list | --expect CLASS...\nclasses:\n", program);
  for (const auto& [name, run] : registry()) std::fprintf(stderr, "  %s\n", name.c_str());
  return 2;
}

}  // namespace

bool registerTestClass(const char* name, TestClassMain run) {
  if (!registry().emplace(name, run).second) {
    std::fprintf(stderr, "test class %s is defined twice\n", name);
    std::abort();
  }
  return true;
}

}  // namespace qm::test

int main(int argc, char* argv[]) {
  using qm::test::registry;
  if (argc < 2) return qm::test::usage(argv[0]);
  if (std::strcmp(argv[1], "--list") == 0) {
    for (const auto& [name, run] : registry()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (std::strcmp(argv[1], "--expect") == 0) {
    const std::set<std::string> expected(argv + 2, argv + argc);
    int unknown = 0;
    for (const auto& [name, run] : registry()) {
      if (expected.count(name)) continue;
      std::fprintf(stderr, "test class %s is not registered with ctest: run cmake again\n", name.c_str());
      ++unknown;
    }
    return unknown == 0 ? 0 : 1;
  }
  const auto found = registry().find(argv[1]);
  if (found == registry().end()) {
    std::fprintf(stderr, "no test class %s\n", argv[1]);
    return qm::test::usage(argv[0]);
  }
  // The class's own main sees the program and the options, as if it were a
  // program of its own.
  std::vector<char*> args{argv[0]};
  args.insert(args.end(), argv + 2, argv + argc);
  args.push_back(nullptr);
  return found->second(argc - 1, args.data());
}
