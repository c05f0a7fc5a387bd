// qmtool convert --to, end to end on the real stores: independent readers
// (Python's email, mailbox and csv modules, olefile, undbx, qpdf, pdftotext) read every file
// we wrote and find, folder by folder, as many mails as pffexport finds in
// the source.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "outputs/contacts_csv.h"
#include "outputs/output_test_support.h"
#include "support/fixtures.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using outputs::test::python;
using outputs::test::runCommand;
using outputs::test::shellQuote;
using outputs::test::TempDir;

// "folder<TAB>count" lines into a map.
std::map<std::string, int> parseCounts(const std::string& text) {
  // Lines without a tab are skipped. Counts for a folder named twice are summed, so "Inbox\t2" and
  // "Inbox\t3" give Inbox = 5. std::stoi throws if the text after the tab is not a number.
  std::map<std::string, int> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) out[line.substr(0, tab)] += std::stoi(line.substr(tab + 1));
  }
  return out;
}

// Mails per folder below the IPM subtree as pffexport sees the source.
std::map<std::string, int> sourceMails(const fs::path& store, const std::string& ipmSubtree, const fs::path& work) {
  // The export goes to the -t target. The count below reads it from that path with ".export"
  // appended, so the two paths must change together.
  const auto r =
      runCommand("pffexport -q -t " + shellQuote((work / "src").string()) + " " + shellQuote(store.string()));
  // EXPECT rather than ASSERT because this helper returns a value. A failed export is recorded,
  // and the empty counts are then caught by the caller's ASSERT_FALSE.
  EXPECT_EQ(r.status, 0) << r.output;
  // For each directory, the script counts the subdirectories whose names start with "Message". It
  // then prunes every item directory, matched on its first seven characters, so the walk only
  // descends into folders. Folders without mails print nothing. At the walk's top, rel is ".", so
  // the root's own name is printed instead.
  static const char* kScript = R"PY(
import os, sys
root = sys.argv[1]
for dp, dn, fn in os.walk(root):
    n = sum(1 for d in dn if d.startswith('Message'))
    dn[:] = [d for d in dn if not d[:7] in ('Message', 'Meeting', 'Appoint', 'Contact', 'Task000', 'Note000', 'Activit', 'Documen', 'Distrib')]
    rel = os.path.relpath(dp, root)
    # Mails at the top of the user folders go into a folder of its name.
    if n: print('%s\t%d' % (os.path.basename(root.rstrip(os.sep)) if rel == '.' else rel, n))
)PY";
  // Only the IPM subtree of the export is walked, so folders outside the user folders are never
  // counted.
  const auto counts = runCommand(python() + " -c " + shellQuote(kScript) + " " +
                                 shellQuote((work / "src.export" / ipmSubtree).string()));
  EXPECT_EQ(counts.status, 0) << counts.output;
  return parseCounts(counts.output);
}

// Reads every output of one type below `root` with an independent reader and
// prints the mails per folder; fails on anything unreadable.
const char* kReadOutputs = R"PY(
import os, sys, email, mailbox
from email import policy
kind, root = sys.argv[1], sys.argv[2]
counts = {}
def check_mail(m, where):
    defects = list(m.defects)
    for part in m.walk():
        defects += part.defects
        if part.get_content_maintype() == 'text':
            part.get_content()
    if defects:
        sys.exit('%s: %s' % (where, defects))
    if m['From'] is None and m['Subject'] is None:
        sys.exit('%s: no From and no Subject' % where)
for dp, dn, fn in os.walk(root):
    for f in fn:
        p = os.path.join(dp, f)
        rel = os.path.relpath(dp, root)
        if kind in ('eml', 'dbx'):
            if not f.endswith('.eml'): continue
            with open(p, 'rb') as fp:
                check_mail(email.message_from_binary_file(fp, policy=policy.default), p)
        elif kind == 'msg':
            import olefile
            if not olefile.isOleFile(p): sys.exit('%s: not a compound file' % p)
            ole = olefile.OleFileIO(p)
            if not ole.exists('__properties_version1.0'): sys.exit('%s: no property stream' % p)
            ole.close()
        elif kind == 'rtf':
            with open(p, 'rb') as fp:
                if fp.read(5) != b'{\\rtf': sys.exit('%s: not an RTF document' % p)
        elif kind == 'html':
            with open(p, encoding='utf-8') as fp:
                if '<html' not in fp.read().lower(): sys.exit('%s: not an HTML document' % p)
        elif kind == 'pdf':
            import subprocess
            for tool in (['qpdf', '--check', p], ['pdftotext', p, '-']):
                r = subprocess.run(tool, capture_output=True)
                if r.returncode != 0: sys.exit('%s: %s failed: %s' % (p, tool[0], r.stderr[-300:]))
        elif kind == 'mbox':
            rel = os.path.relpath(p, root).replace('.sbd' + os.sep, os.sep)
            box = mailbox.mbox(p, factory=lambda fp: email.message_from_binary_file(fp, policy=policy.default), create=False)
            n = 0
            for m in box:
                check_mail(m, p)
                n += 1
            if n: counts[rel] = counts.get(rel, 0) + n
            continue
        counts[rel] = counts.get(rel, 0) + 1
for k, v in sorted(counts.items()):
    print('%s\t%d' % (k, v))
)PY";

// The output folder qmtool printed.
fs::path outputRootOf(const std::string& stdoutText) {
  // Returns the rest of the first line that starts with "output ", or an empty path if there is
  // none. An empty path then fails the caller's parent_path check.
  std::istringstream in(stdoutText);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("output ")) return line.substr(7);
  return {};
}

// One fixture store, named relative to the fixtures, and the folder under pffexport's export that
// holds its user folders.
struct Case {
  const char* file;
  const char* ipmSubtree;  // where pffexport puts the user folders
};
// Makes gtest print the fixture path for a failing case instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

class FileSaveEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(FileSaveEndToEnd, EveryFormatHoldsEveryMailOfEachFolder) {
  QM_REQUIRE_FIXTURE(source, GetParam().file);
  // GTEST_SKIP returns from the test body, so one missing tool skips every format of this case.
  for (const char* tool : {"pffexport", "undbx", "qpdf", "pdftotext"})
    if (!haveTool(tool)) GTEST_SKIP() << tool << " not installed";
  TempDir work;
  // The expected counts are computed once per store. Each format gets its own copy at the
  // assignment to want, because the DBX branch rewrites that copy.
  const auto expected = sourceMails(source, GetParam().ipmSubtree, work.path());
  ASSERT_FALSE(expected.empty());
  // Each format writes into its own subfolder of the work directory, so the outputs of different
  // formats never mix.
  for (const std::string type : {"eml", "msg", "mbox", "dbx", "rtf", "html", "pdf"}) {
    SCOPED_TRACE(type);
    const fs::path out = work / type;
    fs::create_directories(out);
    // The B-tree walk lists what the store's tables hold, as pffexport does.
    const auto run = runCommand(shellQuote(qmtoolPath().string()) + " convert --btree " + shellQuote(source.string()) +
                                " " + shellQuote(out.string()) + " --to " + type);
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path root = outputRootOf(run.output);
    // qmtool makes its output root directly inside the destination. This check confirms the
    // printed path is that folder and not an empty or foreign one.
    ASSERT_EQ(root.parent_path(), out) << run.output;
    fs::path readFrom = root;
    auto want = expected;
    // DBX output has no folder tree. Expected counts are folded by the last path component, e.g.
    // "Inbox/Views" becomes "Views", and folders sharing a last name are summed.
    if (type == "dbx") {
      // undbx writes the messages of each .dbx file into a folder of its name.
      readFrom = work / "undbx";
      const auto undbx = runCommand("undbx " + shellQuote(root.string()) + " " + shellQuote(readFrom.string()));
      ASSERT_EQ(undbx.status, 0) << undbx.output;
      want.clear();
      for (const auto& [folder, n] : expected) want[fs::path(folder).filename().string()] += n;
    }
    // The reader counts one per file for the per-mail formats, and only .eml files for eml and
    // dbx. For mbox it counts one per message, with "X.sbd/Y" mapped to "X/Y" so nested mbox files
    // line up with pffexport's folder paths. Any unreadable output exits nonzero.
    const auto read =
        runCommand(python() + " -c " + shellQuote(kReadOutputs) + " " + type + " " + shellQuote(readFrom.string()));
    ASSERT_EQ(read.status, 0) << read.output;
    // The maps must match exactly: a folder that is missing, extra or off by one mail fails.
    EXPECT_EQ(parseCounts(read.output), want);
  }
}

// Cases are named by index because the fixture paths contain characters a test name cannot hold.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FileSaveEndToEnd,
    ::testing::Values(
        Case{"ost/aspose-net__SampleOstFile.ost", "Root - Mailbox/IPM_SUBTREE"},
        Case{"pst-ansi/pst2john__97_outlook_pass12345.pst", "Top of Personal Folders"},
        Case{"pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst",
             "Outlook \xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF \xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"
             "\xE3\x81\xAE\xE3\x83\x88\xE3\x83\x83\xE3\x83\x97"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Python's csv module reads each contacts file: the header, 81 fields a row,
// the contacts' values (CP932 texts of an ANSI store decoded).
TEST(FileSaveEndToEndCsv, ContactsFilesParseWithTheirHeaderAndEveryContact) {
  // One contacts store, the number of contact rows its CSV must hold, and the expected first
  // names.
  struct CsvCase {
    const char* file;
    int rows;
    const char* firstNames;  // "|"-joined, in file order (the B-tree's)
  };
  // Empty first names give empty segments: "|||Margaret|Matthew|Bertha" is six contacts, the first
  // three with no first name.
  const CsvCase cases[] = {
      {"pst-unicode/aspose-net__SampleContacts.pst", 6, "|||Margaret|Matthew|Bertha"},
      {"pst-ansi/pst-extractor__contacts97-2002.pst", 1, "\xE3\x82\xB3\xE3\x83\xA0"},  // "コム"
  };
  // The script requires exactly one CSV, one folder below the output root. It prints that file's
  // raw bytes up to the first CRLF, undecoded, so the header is compared byte for byte. It then
  // parses the file as utf-8-sig and requires 81 fields in every row, the header included. Each
  // row is mapped by header name to pull out "First Name".
  static const char* kScript = R"PY(
import csv, glob, os, sys
files = sorted(glob.glob(os.path.join(glob.escape(sys.argv[1]), '*', '*.csv')))
if len(files) != 1: sys.exit('files: %r' % files)
raw = open(files[0], 'rb').read()
sys.stdout.buffer.write(raw.split(b'\r\n', 1)[0] + b'\n')
rows = list(csv.reader(open(files[0], encoding='utf-8-sig', newline='')))
for r in rows:
    if len(r) != 81: sys.exit('row of %d fields' % len(r))
rows = [dict(zip(rows[0], r)) for r in rows[1:]]
print(len(rows))
print('|'.join(r['First Name'] for r in rows))
)PY";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    QM_REQUIRE_FIXTURE(source, c.file);
    TempDir work;
    const auto run = runCommand(shellQuote(qmtoolPath().string()) + " convert --btree " + shellQuote(source.string()) +
                                " " + shellQuote(work.path().string()) + " --to csv");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto read =
        runCommand(python() + " -c " + shellQuote(kScript) + " " + shellQuote(outputRootOf(run.output).string()));
    ASSERT_EQ(read.status, 0) << read.output;
    // The script's three printed lines are read in its print order: raw header, row count, joined
    // first names.
    std::istringstream lines(read.output);
    std::string header, rows, firstNames;
    std::getline(lines, header);
    std::getline(lines, rows);
    std::getline(lines, firstNames);
    EXPECT_EQ(header, outputs::contactCsvHeader());
    // std::stoi throws if the script printed fewer than two lines, which ends the case with an
    // exception instead of a mismatch.
    EXPECT_EQ(std::stoi(rows), c.rows);
    EXPECT_EQ(firstNames, c.firstNames);
  }
}

}  // namespace
}  // namespace qm::test
