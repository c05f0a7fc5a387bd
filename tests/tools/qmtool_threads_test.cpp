// The sweep splits the file among threads: `qmtool index` and `qmtool list`
// must print the same bytes whatever QM_THREADS says, on the real stores and
// on made stores damaged in ways that cut across the pieces the threads take.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "support/fixtures.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  std::string output;
  int status = -1;
  friend bool operator==(const ToolRun&, const ToolRun&) = default;
};

ToolRun runWithThreads(unsigned threads, const std::string& args) {
  CommandOutput run = shell("QM_THREADS=" + std::to_string(threads) + " " + quoted(qmtoolPath()) + " " + args);
  return {std::move(run.out), run.status};
}

// One thread's output is the reference; two and eight must match it.
void expectSameForEveryThreadCount(const fs::path& store) {
  for (const char* command : {"index", "list"}) {
    SCOPED_TRACE(command);
    const std::string args = std::string(command) + " " + quoted(store);
    const ToolRun one = runWithThreads(1, args);
    ASSERT_FALSE(one.output.empty());
    for (const unsigned threads : {2u, 8u}) {
      const ToolRun many = runWithThreads(threads, args);
      EXPECT_EQ(many.status, one.status) << threads << " threads";
      EXPECT_EQ(many.output, one.output) << threads << " threads";
    }
  }
}

// One test per fixture folder, so that ctest spreads them.
class SweepThreadsReal : public ::testing::TestWithParam<const char*> {};

TEST_P(SweepThreadsReal, GiveTheSameOutput) {
  const auto stores = fixtureFiles(GetParam());
  if (stores.empty()) GTEST_SKIP() << "real fixtures not found (set QM_FIXTURES)";
  for (const auto& path : stores) {
    SCOPED_TRACE(path.filename().string());
    expectSameForEveryThreadCount(path);
  }
}

// A test name of the letters and digits of `text`.
std::string testName(const char* text) {
  std::string name;
  for (const char* c = text; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Folders, SweepThreadsReal, ::testing::Values("ost", "pst-ansi", "pst-unicode", "damaged"),
                         [](const auto& info) { return testName(info.param); });

void writeFile(const fs::path& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Damage placed at fractions of the file, so that it falls inside and across
// the pieces of every thread count.
struct Damage {
  const char* name;
  void (*apply)(Bytes&);
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

void fill(Bytes& b, double at, std::size_t length, std::uint32_t seed) {
  const auto from = static_cast<std::size_t>(static_cast<double>(b.size()) * at);
  for (std::size_t i = from; i < std::min(b.size(), from + length); ++i) {
    seed = seed * 1664525u + 1013904223u;
    b[i] = static_cast<std::uint8_t>(seed >> 24);
  }
}

const Damage kDamages[] = {
    {"intact", [](Bytes&) {}},
    {"cut mid-block", [](Bytes& b) { b.resize(b.size() * 61 / 100 + 7); }},
    {"zeroed stretches",
     [](Bytes& b) {
       for (const double at : {0.2, 0.45, 0.8}) {
         const auto from = static_cast<std::size_t>(static_cast<double>(b.size()) * at);
         std::fill(b.begin() + static_cast<std::ptrdiff_t>(from),
                   b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), from + 200'000)), 0);
       }
     }},
    {"noise",
     [](Bytes& b) {
       fill(b, 0.3, 70'000, 1);
       fill(b, 0.66, 5'000, 2);
     }},
    {"header gone", [](Bytes& b) { std::fill(b.begin(), b.begin() + 0x4400, 0); }},
    // Old copies of blocks and pages elsewhere in the file, as a store that
    // was rewritten in place leaves them.
    {"stale copies",
     [](Bytes& b) {
       const std::size_t from = b.size() / 5, length = b.size() / 4;
       Bytes copy(b.begin() + static_cast<std::ptrdiff_t>(from),
                  b.begin() + static_cast<std::ptrdiff_t>(from + length));
       b.insert(b.end(), copy.begin(), copy.end());
     }},
};

class SweepThreadsMade : public ::testing::TestWithParam<Damage> {};

TEST_P(SweepThreadsMade, GiveTheSameOutput) {
  const Damage& damage = GetParam();
  TempDir dir;
  struct Made {
    const char* name;
    const char* options;
  };
  for (const auto& made : {Made{"unicode.pst", "--layout unicode --folders 3 --items 160 --attachment-kb 40"},
                           Made{"four-k.ost", "--layout unicode-4k --ost --folders 2 --items 40 --attachment-kb 24"},
                           Made{"ansi.pst", "--layout ansi --folders 2 --items 120 --attachment-kb 40"}}) {
    SCOPED_TRACE(made.name);
    const fs::path source = dir / made.name;
    ASSERT_EQ(run(quoted(qmtoolPath()) + " make-store " + quoted(source) + " " + made.options + " --seed 5"), 0);
    Bytes bytes = readWholeFile(source);
    ASSERT_GT(bytes.size(), 1u << 20);
    damage.apply(bytes);
    const fs::path damaged = dir / (std::string("damaged-") + made.name);
    writeFile(damaged, bytes);
    expectSameForEveryThreadCount(damaged);
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, SweepThreadsMade, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return testName(info.param.name); });

}  // namespace
}  // namespace qm::test
