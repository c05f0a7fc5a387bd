// Mails as PDF: read back with poppler's tools (pdftotext, pdfinfo, pdffonts,
// pdfimages); the header lines and body text, line positions, page breaks,
// embedded fonts, the logo on every page, and failures that leave no file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <jpeglib.h>
#include <csignal>
#include <cstdio>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "outputs/output_file.h"
#include "outputs/output_naming.h"
#include "outputs/output_test_support.h"
#include "outputs/pdf_output.h"

namespace qm::outputs {
namespace {

using test::runCommand;
using test::shellQuote;
using test::TempDir;

// pdftotext exiting with 0 for -v means the poppler tools can be run.
bool havePoppler() { return runCommand("pdftotext -v").status == 0; }

#define QM_REQUIRE_POPPLER() \
  if (!havePoppler()) GTEST_SKIP() << "poppler-utils (pdftotext) not installed"

// "-" writes the text to standard output, and options such as "-bbox" change the format.
std::string pdfText(const std::filesystem::path& pdf, const std::string& options = "") {
  const auto r = runCommand("pdftotext -enc UTF-8 " + options + " " + shellQuote(pdf.string()) + " -");
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

int pdfPages(const std::filesystem::path& pdf) {
  const auto r = runCommand("pdfinfo " + shellQuote(pdf.string()));
  EXPECT_EQ(r.status, 0) << r.output;
  std::smatch m;
  static const std::regex kPages("Pages:\\s+(\\d+)");
  // Parses "Pages: N" from pdfinfo and returns -1 when the line is absent.
  return std::regex_search(r.output, m, kPages) ? std::stoi(m[1]) : -1;
}

// The rows of `pdfimages -list`: page number and encoding of each image.
std::vector<std::pair<int, std::string>> pdfImages(const std::filesystem::path& pdf) {
  const auto r = runCommand("pdfimages -list " + shellQuote(pdf.string()));
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::pair<int, std::string>> out;
  std::istringstream lines(r.output);
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    // Rows that do not parse into all nine fields, such as trailing text, are dropped by the if
    // below.
    if (n < 2) continue;  // the heading and its rule
    std::istringstream fields(line);
    int page = 0, num = 0, width = 0, height = 0, comp = 0, bpc = 0;
    std::string type, color, enc;
    if (fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc) out.emplace_back(page, enc);
  }
  return out;
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Counts non-overlapping matches, resuming after the end of each one.
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

std::filesystem::path renderTo(const TempDir& dir, const std::string& name, const MailPdfText& text,
                               const PdfRenderer& renderer, std::uint32_t* pages = nullptr) {
  std::error_code ec;
  // The file is created exclusively, rendered into, and committed so it stays after the OutputFile
  // goes away. The page count is stored only when pages is given.
  auto file = OutputFile::createExclusive(dir / name, ec);
  EXPECT_TRUE(file) << ec.message();
  const auto n = renderer.render(text, *file);
  if (pages) *pages = n;
  file->commit();
  return dir / name;
}

// A small JPEG image of the given size (a colour gradient), made with libjpeg.
Bytes makeJpeg(unsigned width, unsigned height) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates buffer, and it is copied out and released with free below.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(width * 3);
  while (info.next_scanline < height) {
    for (unsigned x = 0; x < width; ++x) {
      // Red rises across the row and green down the rows, with blue fixed at 128. For example, x =
      // 64 of 128 gives red 127.
      row[3 * x] = static_cast<unsigned char>(x * 255 / width);
      row[3 * x + 1] = static_cast<unsigned char>(info.next_scanline * 255 / height);
      row[3 * x + 2] = 128;
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

MailPdfText sampleMail() {
  MailPdfText text;
  text.from = "Zoë Ångström <zoe@example.com>";
  text.to = "田中 太郎; Bob";
  text.cc = "Crème Brûlée";
  text.subject = "Квартальный отчёт — 日本語の件名";
  text.attachmentNames = {"report.pdf", "données.xlsx"};
  // The body mixes scripts, a blank line and "*&" to show they come back as plain text.
  text.body = "Première ligne, accentuée.\n\n中文正文，第二行。\nThe marker *& stays text.";
  return text;
}

TEST(PdfOutput, HeaderLinesAndBodyReadBackWithNonLatinText) {
  QM_REQUIRE_POPPLER();
  TempDir dir;
  const PdfRenderer renderer({});
  std::uint32_t pages = 0;
  const auto pdf = renderTo(dir, "mail.pdf", sampleMail(), renderer, &pages);
  EXPECT_EQ(pages, 1u);
  EXPECT_EQ(pdfPages(pdf), 1);
  const std::string text = pdfText(pdf);
  for (const char* expected : {"From: Zoë Ångström <zoe@example.com>", "To: 田中 太郎; Bob", "Cc: Crème Brûlée",
                               "Subject: Квартальный отчёт — 日本語の件名", "Attachment : report.pdf données.xlsx",
                               "Première ligne, accentuée.", "中文正文，第二行。", "The marker *& stays text."})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n--- got:\n" << text;
  // No logo file was given, so no company line is expected.
  EXPECT_EQ(text.find("Quorvel"), std::string::npos) << "no company line without a logo file";

  // Every font is embedded, the text face among them.
  const auto fonts = runCommand("pdffonts " + shellQuote(pdf.string()));
  ASSERT_EQ(fonts.status, 0) << fonts.output;
  std::istringstream lines(fonts.output);
  std::string line;
  int fontCount = 0;
  // The first two lines are the heading and its rule.
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n < 2 || line.empty()) continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string w; fields >> w;) f.push_back(w);
    ASSERT_GE(f.size(), 6u) << line;
    // The embedded column is counted from the end. The object ID prints as two numbers after emb,
    // sub and uni, so font types with spaces do not shift it.
    EXPECT_EQ(f[f.size() - 5], "yes") << "not embedded: " << line;
    ++fontCount;
  }
  EXPECT_GE(fontCount, 1);
  EXPECT_NE(fonts.output.find("DejaVuSerif-Bold"), std::string::npos) << fonts.output;

  const auto qpdf = runCommand("qpdf --check " + shellQuote(pdf.string()));
  // Exit status 127 means the shell found no qpdf, and the structural check is made only when qpdf
  // exists.
  if (qpdf.status != 127) EXPECT_EQ(qpdf.status, 0) << qpdf.output;
}

TEST(PdfOutput, LinesStartAtTheTopLeftFifteenPointsApart) {
  QM_REQUIRE_POPPLER();
  TempDir dir;
  const PdfRenderer renderer({});
  MailPdfText mail;
  mail.from = "Alice";
  mail.to = "Bob";
  mail.subject = "Plans";
  mail.body = "Body";
  const auto pdf = renderTo(dir, "mail.pdf", mail, renderer);
  // pdftotext -bbox: one <word> per word, y measured downward from the top.
  const std::string html = pdfText(pdf, "-bbox");
  static const std::regex kWord(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  std::vector<std::string> words;
  std::vector<double> left, top, bottom;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kWord); it != std::sregex_iterator(); ++it) {
    words.push_back((*it)[4]);
    left.push_back(std::stod((*it)[1]));
    top.push_back(std::stod((*it)[2]));
    bottom.push_back(std::stod((*it)[3]));
  }
  const std::vector<std::string> firstWords = {"From:", "To:", "Subject:", "Body"};
  std::vector<std::size_t> at;
  for (const auto& w : firstWords) {
    const auto it = std::find(words.begin(), words.end(), w);
    ASSERT_NE(it, words.end()) << w << "\n" << html;
    at.push_back(static_cast<std::size_t>(it - words.begin()));
  }
  // The first baseline lies 730 points above the bottom edge (62 below the top).
  EXPECT_LT(top[at[0]], 62.0);
  // 730 above the bottom plus 62 below the top implies a page 792 points high.
  EXPECT_GT(bottom[at[0]], 62.0);
  for (std::size_t i = 0; i < at.size(); ++i) {
    // Each line starts 30 points from the left edge, and each first word sits 15 points below the
    // one before.
    EXPECT_NEAR(left[at[i]], 30.0, 0.5) << firstWords[i];
    if (i) EXPECT_NEAR(top[at[i]] - top[at[i - 1]], 15.0, 0.01) << firstWords[i];
  }
}

TEST(PdfOutput, LongBodiesContinueOnNewPagesWithoutLosingLines) {
  QM_REQUIRE_POPPLER();
  TempDir dir;
  const PdfRenderer renderer({});
  MailPdfText mail;
  mail.from = "a";
  mail.to = "b";
  mail.subject = "long";
  for (int i = 1; i <= 200; ++i) {
    char line[64];
    // Each line ends in '\n', so every number starts its own line.
    std::snprintf(line, sizeof line, "Line %03d of the body\n", i);
    mail.body += line;
  }
  // One paragraph far wider than the page, and a word longer than a line.
  std::string paragraph;
  for (int i = 0; i < 400; ++i) paragraph += "word" + std::to_string(i) + " ";
  mail.body += paragraph + "\n" + std::string(300, 'x');
  std::uint32_t pages = 0;
  const auto pdf = renderTo(dir, "long.pdf", mail, renderer, &pages);

  // 44 lines fit a page (730 down to 85); 3 header lines, 201 body lines, the
  // wrapped paragraph and the long word after them.
  EXPECT_GE(pages, 6u);
  EXPECT_EQ(pdfPages(pdf), static_cast<int>(pages));
  const std::string text = pdfText(pdf);
  std::size_t pos = 0;
  for (int i = 1; i <= 200; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "Line %03d of the body", i);
    // Each search starts at the previous match, so lines must appear in order as well as be
    // present.
    pos = text.find(line, pos);
    ASSERT_NE(pos, std::string::npos) << "missing or out of order: " << line;
  }
  // Each word whole, whether a line ends after it or not.
  for (int i = 0; i < 400; ++i) {
    const std::regex word("word" + std::to_string(i) + "\\s");
    EXPECT_TRUE(std::regex_search(text, word)) << i;
  }
  std::string letters;
  // The 300 x's may be split over several lines. Only x's after the last numbered line are
  // counted, and none of the later text contains an x.
  for (char c : text.substr(pos))
    if (c == 'x') letters += c;
  EXPECT_EQ(letters.size(), 300u);

  // Lines that just fill a page, then blank lines: no empty page after it.
  mail.body.clear();
  // The 3 header lines plus 41 body lines make exactly 44, one full page. The trailing blank lines
  // must not open a second page, while the added text below must.
  for (int i = 0; i < 41; ++i) mail.body += "line\n";
  mail.body += "\n\n\n";
  renderTo(dir, "full.pdf", mail, renderer, &pages);
  EXPECT_EQ(pages, 1u);
  mail.body += "one more";
  const auto next = renderTo(dir, "next.pdf", mail, renderer, &pages);
  EXPECT_EQ(pages, 2u);
  EXPECT_NE(pdfText(next).find("one more"), std::string::npos);
}

TEST(PdfOutput, LogoAndCompanyLineOnEveryPageWhenTheDataFolderHasLogoJpg) {
  QM_REQUIRE_POPPLER();
  MailPdfText mail = sampleMail();
  // 120 extra lines make at least three pages, so the logo and company line are checked on more
  // than one page.
  for (int i = 0; i < 120; ++i) mail.body += "\nfiller line " + std::to_string(i);

  struct Case {
    const char* name;
    std::optional<Bytes> logo;  // the data folder's logo.jpg, if any
    bool companyLine;
    bool image;
    const char* encoding;  // of the image in the PDF
  };
  const std::string notJpeg = "this is not an image";
  // A small JPEG is embedded unchanged ("jpeg"), and a wide one is decoded and stored smaller
  // ("image"). A file that is not an image still gives the company line, with no image.
  const Case cases[] = {
      {"no logo file", std::nullopt, false, false, ""},
      {"small JPEG, embedded as it is", makeJpeg(128, 80), true, true, "jpeg"},
      {"wide JPEG, decoded at a reduced size", makeJpeg(1400, 300), true, true, "image"},
      {"logo.jpg that is no image", Bytes(notJpeg.begin(), notJpeg.end()), true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dataFolder, out;
    if (c.logo) test::writeFile(dataFolder / "logo.jpg", *c.logo);
    const PdfRenderer renderer(dataFolder.path());
    EXPECT_EQ(renderer.hasLogoFile(), c.companyLine);
    EXPECT_EQ(renderer.hasLogoImage(), c.image);
    std::uint32_t pages = 0;
    const auto pdf = renderTo(out, "mail.pdf", mail, renderer, &pages);
    ASSERT_GE(pages, 3u);
    const std::string text = pdfText(pdf);
    // The company line appears once per page, or never without a logo file.
    EXPECT_EQ(countOf(text, "Quorvel Information Systems Ltd."), c.companyLine ? pages : 0u);
    EXPECT_NE(text.find("filler line 119"), std::string::npos);
    const auto images = pdfImages(pdf);
    ASSERT_EQ(images.size(), c.image ? pages : 0u);
    for (std::size_t i = 0; i < images.size(); ++i) {
      // Images come one per page in page order, the i-th image on page i + 1.
      EXPECT_EQ(images[i].first, static_cast<int>(i + 1));
      EXPECT_EQ(images[i].second, c.encoding);
    }
  }
}

TEST(PdfOutput, MailTextsFromTheRecord) {
  store::ItemRecord record;
  auto& env = record.envelope.emplace();
  env.senderName = "Alice Example";
  env.senderEmailAddress = "alice@example.com";
  env.displayCc = "Carol";
  // The arguments to SubjectInfo come before the subject text, and "RE: Budget" is expected back
  // whole.
  env.subject = store::SubjectInfo{true, 4, "RE: Budget"};
  env.body = "Hello\r\nthere";
  store::RecipientEntry to1, to2, cc;
  to1.recipientType = store::RecipientType::To;
  to1.displayName = "Bob";
  to2.recipientType = store::RecipientType::To;
  to2.smtpAddress = "dave@example.com";
  cc.recipientType = store::RecipientType::Cc;
  // The envelope's displayCc is expected as Cc, and this recipient's name must not appear.
  cc.displayName = "Not used: the display text wins";
  record.recipients = {to1, to2, cc};
  const auto attach = [&](std::optional<std::int32_t> method, const char* longName, const char* shortName,
                          bool embedded = false) {
    store::AttachmentEntry a;
    a.method = method;
    if (longName) a.longFilename = longName;
    if (shortName) a.filename = shortName;
    a.data = Bytes{1, 2, 3};
    if (embedded) a.embedded = std::make_unique<store::ItemRecord>();
    record.attachments.push_back(std::move(a));
  };
  attach(1, "Quarterly report.docx", "QUARTE~1.DOC");
  attach(5, nullptr, nullptr, true);  // an embedded message is not a file
  attach(1, nullptr, "short.txt");
  attach(std::nullopt, "no method.bin", nullptr);

  // Sender is shown as "name <address>". To recipients are joined with "; ", using the display
  // name or else the SMTP address. Attachments use the long name, then the short name, skip the
  // embedded message and keep the one with no method. CRLF becomes LF.
  const MailPdfText text = mailPdfTextOf(record);
  EXPECT_EQ(text.from, "Alice Example <alice@example.com>");
  EXPECT_EQ(text.to, "Bob; dave@example.com");
  EXPECT_EQ(text.cc, "Carol");
  EXPECT_EQ(text.subject, "RE: Budget");
  EXPECT_EQ(text.attachmentNames, (std::vector<std::string>{"Quarterly report.docx", "short.txt", "no method.bin"}));
  EXPECT_EQ(text.body, "Hello\nthere");

  // A sender known only by an X.500 address shows its name alone.
  env.senderEmailAddress = "/O=EXAMPLE/OU=FIRST/CN=RECIPIENTS/CN=ALICE";
  // An address starting with '/' is left out, and only the name remains.
  EXPECT_EQ(mailPdfTextOf(record).from, "Alice Example");
}

TEST(PdfOutput, SaveNeverOverwritesAndAFailedWriteLeavesNoFile) {
  QM_REQUIRE_POPPLER();
  TempDir dir;
  const PdfRenderer renderer({});
  store::ItemRecord record;
  auto& env = record.envelope.emplace();
  env.subject = store::SubjectInfo{false, 0, "Report"};
  env.body = "Saved body";
  test::writeFile(dir / "Report.pdf", std::string("keep me"));
  // Report.pdf exists, so the save takes the next candidate, Report0.pdf.
  const auto path = saveMailPdf(record, OutputDir::open(dir.path()), "Report.pdf", renderer);
  EXPECT_EQ(path.filename(), "Report0.pdf");
  EXPECT_EQ(test::readText(dir / "Report.pdf"), "keep me");
  EXPECT_NE(pdfText(path).find("Saved body"), std::string::npos);

  // A file size limit makes the writes fail part way: the error reaches the
  // caller and no partial PDF stays behind.
  std::string big;
  for (int i = 0; i < 4000; ++i) big += "Line " + std::to_string(i) + " of a body that does not fit\n";
  env.body = big;
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // With SIGXFSZ ignored, a write past the limit fails with file_too_large instead of ending the
  // process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  // A 16 KiB soft limit is far below the 4000-line body, so the render fails part way.
  limited.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool failed = false;
  try {
    saveMailPdf(record, OutputDir::open(dir.path()), "Big.pdf", renderer);
  } catch (const OutputFileError& e) {
    failed = true;
    EXPECT_EQ(e.code(), std::errc::file_too_large);
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(failed);
  // The failed save leaves no file under the requested name.
  EXPECT_FALSE(std::filesystem::exists(dir / "Big.pdf"));
}

}  // namespace
}  // namespace qm::outputs
