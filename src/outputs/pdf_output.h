// One mail as a PDF document (cairo + pango): the header lines and the body
// as text lines on US Letter pages, with the company logo on every page when
// the program's data folder holds "logo.jpg".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "outputs/output_file.h"
#include "store/messaging/item_record.h"

namespace qm::outputs {

// What a mail's PDF shows (UTF-8).
struct MailPdfText {
  std::string from;
  std::string to;
  std::string cc;  // its line is left out when empty
  std::string subject;
  std::vector<std::string> attachmentNames;  // the line is left out when empty
  std::string body;                          // line ends as LF
  friend bool operator==(const MailPdfText&, const MailPdfText&) = default;
};

// The texts of a mail: the sender's name (with its Internet address when it
// has one), the To and Cc display texts (else the names of the recipients of
// that type, joined by "; "), the subject, the names of the attachments that
// carry file data (not embedded messages), and the body as text (plain, else
// HTML, else RTF).
MailPdfText mailPdfTextOf(const store::ItemRecord& record);

// The page: positions in points, vertical positions measured upward from the
// bottom edge as PDF does.
namespace pdf_layout {
inline constexpr double kPageWidth = 612;  // US Letter
inline constexpr double kPageHeight = 792;
inline constexpr double kTextLeft = 30;
inline constexpr double kTextRight = 30;  // right margin
inline constexpr double kFirstBaseline = 730;
inline constexpr double kLineStep = 15;
// A line is drawn only above this position; the next one starts a new page.
inline constexpr double kBottomLimit = 76;
inline constexpr double kTextSize = 13;
inline constexpr double kCompanyLeft = 80;
inline constexpr double kCompanyBaseline = 765;
inline constexpr double kLogoLeft = 10;
inline constexpr double kLogoTop = 790;
inline constexpr double kLogoWidth = 64;
inline constexpr double kLogoHeight = 40;
}  // namespace pdf_layout

inline constexpr std::string_view kPdfCompanyLine = "Quorvel Information Systems Ltd.";
inline constexpr std::string_view kPdfLogoFileName = "logo.jpg";
// A serif bold face that has Latin, Greek and Cyrillic; characters it lacks
// come from any other installed font, else are drawn as a box that still
// carries the character for text extraction.
inline constexpr std::string_view kPdfFontFamily = "DejaVu Serif";

// Draws mails as PDF documents.  The logo is looked for and decoded once,
// when the renderer is made.  One renderer may serve one thread at a time.
class PdfRenderer {
 public:
  // `dataFolder`: the program's data folder, where "logo.jpg" may lie.  An
  // empty path means no logo.
  explicit PdfRenderer(const std::filesystem::path& dataFolder);
  ~PdfRenderer();
  PdfRenderer(const PdfRenderer&) = delete;
  PdfRenderer& operator=(const PdfRenderer&) = delete;

  // Whether "logo.jpg" exists: every page then carries the company line,
  // and the logo image when the file is a JPEG image that could be decoded.
  bool hasLogoFile() const { return m_hasLogoFile; }
  bool hasLogoImage() const;

  // Writes the document to `out` (appended) and returns its page count.
  // `undrawable` (when given) receives how many characters no installed font
  // could draw.  Throws OutputFileError when a write fails,
  // std::runtime_error when cairo reports another failure.
  std::uint32_t render(const MailPdfText& text, OutputFile& out, std::uint64_t* undrawable = nullptr) const;

 private:
  struct Logo;
  bool m_hasLogoFile = false;
  std::unique_ptr<Logo> m_logo;
};

// Saves a mail as a PDF file in `dir`: `fileName` (a ".pdf" name, used as it
// is), or while that is taken the same name with a counter before the
// extension ("Report0.pdf", "Report1.pdf" ...).  Nothing existing is
// overwritten, and a failed document leaves no file.  Returns the path.
std::filesystem::path saveMailPdf(const store::ItemRecord& record, const OutputDir& dir, const std::string& fileName,
                                  const PdfRenderer& renderer, std::uint64_t* undrawable = nullptr);

}  // namespace qm::outputs
