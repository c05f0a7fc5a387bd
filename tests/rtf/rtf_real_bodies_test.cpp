// RTF bodies of real Outlook messages (plain RTF from RichEdit and Word, and
// \fromhtml documents in code pages 932 and 1251) read against the plain-text
// bodies that Outlook stored beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "outputs/output_test_support.h"
#include "rtf/rtf_convert.h"
#include "support/fixtures.h"

namespace qm::rtf {
namespace {

using outputs::test::runCommand;
using outputs::test::shellQuote;

// Python with olefile writes each message's RTF body (decompressed from
// PR_RTF_COMPRESSED, [MS-OXRTFCP]) and its plain body as UTF-8 into `out`.
constexpr const char* kExtract = R"PY(
import sys, struct, os, olefile
PRE = (b"{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
       b"\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
       b"\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx")
def decompress(data):
    size, raw, magic = struct.unpack_from('<III', data)
    if magic == 0x414c454d: return data[16:16 + raw]
    ring = bytearray(4096); ring[:len(PRE)] = PRE; w = len(PRE); out = bytearray(); i = 16
    while i < len(data) and len(out) < raw:
        flags = data[i]; i += 1
        for bit in range(8):
            if len(out) >= raw or i >= len(data): break
            if flags >> bit & 1:
                ref = data[i] << 8 | data[i + 1]; i += 2
                if ref >> 4 == w % 4096: return bytes(out)
                for k in range((ref & 15) + 2):
                    c = ring[((ref >> 4) + k) % 4096]; out.append(c); ring[w % 4096] = c; w += 1
            else:
                c = data[i]; i += 1; out.append(c); ring[w % 4096] = c; w += 1
    return bytes(out)
out, cp = sys.argv[1], sys.argv[2]
for path in sys.argv[3:]:
    o = olefile.OleFileIO(path)
    name = os.path.basename(path)
    open(os.path.join(out, name + '.rtf'), 'wb').write(decompress(o.openstream('__substg1.0_10090102').read()))
    if o.exists('__substg1.0_1000001F'): body = o.openstream('__substg1.0_1000001F').read().decode('utf-16-le')
    else: body = o.openstream('__substg1.0_1000001E').read().decode(cp)
    open(os.path.join(out, name + '.txt'), 'wb').write(body.rstrip('\0').encode('utf-8'))
)PY";

// Strips every carriage return and turns each two-byte UTF-8 no-break space into a single space,
// so CRLF against LF line ends and no-break spaces do not fail the comparison; for example
// "a\r\nb" becomes "a\nb".
std::string normalised(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    // Outlook's plain body shows a no-break space as a space.
    if (text.compare(i, 2, "\xC2\xA0") == 0) {
      out += ' ';
      // Steps over the second byte of the pair, which the loop's own increment would otherwise
      // copy.
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// One fixture row: bodyCodePage is handed to the extraction script to decode the plain body only
// when the message has no UTF-16 body stream, and fromHtml is the encapsulation the RTF must
// report.
struct RealBody {
  const char* file;
  const char* bodyCodePage;  // of an 8-bit plain body
  bool fromHtml;
};

// For each message the embedded script writes the RTF and plain bodies into a temporary directory;
// then the converted RTF text is compared with the plain body and the encapsulation is checked,
// and for HTML-encapsulated bodies the recovered markup is checked for shape.
TEST(RtfRealBodies, TextMatchesOutlooksPlainBody) {
  // The Python import fails with a non-zero status when olefile is absent, and the test is skipped
  // rather than failed.
  if (runCommand(outputs::test::python() + " -c 'import olefile'").status != 0)
    GTEST_SKIP() << "python3-olefile missing";
  const RealBody bodies[] = {
      {"msgreader__A_memo.msg", "cp932", false},
      {"ruby-msg__note.msg", "cp1251", false},
      {"msgreader__A_schedule.msg", "cp932", false},
      {"msgreader__contactAnsi.msg", "cp932", false},
      {"msgreader__Simple.msg", "cp932", true},
      {"msgreader__unicode1.msg", "cp932", true},
      {"msgreader__nonUnicodeCP932.msg", "cp932", true},
      {"msgreader__nonUnicodeMail.msg", "cp932", true},
      {"msgreader__msgInMsg.msg", "cp932", true},
      {"msgreader__attachAndInline.msg", "cp932", true},
      {"msgreader__sent.msg", "cp932", true},
  };
  // One directory serves every message; each output file is named after its message, so the rows
  // do not overwrite one another.
  outputs::test::TempDir dir;
  for (const auto& body : bodies) {
    const auto path = qm::test::fixture(std::string("reference/msg/") + body.file);
    // GTEST_SKIP returns from the whole test, so the first missing fixture skips every row after
    // it; the rows before it have already been checked.
    if (path.empty()) GTEST_SKIP() << "fixture missing: " << body.file;
    // The script takes the output directory, then the code page, then the message path; the script
    // text and the paths are shell-quoted because they hold quotes, spaces and newlines.
    const auto result =
        runCommand(outputs::test::python() + " -c " + shellQuote(kExtract) + " " + shellQuote(dir.path().string()) +
                   " " + body.bodyCodePage + " " + shellQuote(path.string()));
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string rtf = outputs::test::readText(dir / (std::string(body.file) + ".rtf"));
    const std::string text = outputs::test::readText(dir / (std::string(body.file) + ".txt"));
    // Both sides go through the same normalisation, so only a difference in wording or characters
    // fails.
    EXPECT_EQ(normalised(rtfToText(rtf)), normalised(text)) << body.file;
    EXPECT_EQ(encapsulationOf(rtf), body.fromHtml ? Encapsulation::Html : Encapsulation::None) << body.file;
    if (body.fromHtml) {
      const auto html = deencapsulateHtml(rtf);
      ASSERT_TRUE(html.has_value()) << body.file;
      // The markup comes whole, in order: leading line ends are the HTML's own.
      const auto start = html->find_first_not_of("\r\n");
      EXPECT_EQ(html->compare(start, 5, "<html"), 0) << body.file;
      EXPECT_LT(html->find("<head"), html->find("<body")) << body.file;
      EXPECT_NE(html->find("</body>"), std::string::npos) << body.file;
      // The '>' of the last "</html>" is 6 characters past its '<', so this holds only when
      // nothing but line ends follows the closing tag.
      EXPECT_EQ(html->find_last_not_of("\r\n"), html->rfind("</html>") + 6) << body.file;
      // No htmltag control word may be left in the recovered markup.
      EXPECT_EQ(html->find("htmltag"), std::string::npos) << body.file;
      EXPECT_EQ(html->find("\xEF\xBF\xBD"), std::string::npos) << body.file;  // every byte decoded
    }
  }
}

}  // namespace
}  // namespace qm::rtf
