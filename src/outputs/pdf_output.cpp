#include "outputs/pdf_output.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <exception>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "base/text.h"
#include "outputs/body_text.h"
#include "outputs/output_naming.h"

namespace qm::outputs {

namespace {

namespace L = pdf_layout;

// ---- The logo ----------------------------------------------------------------

// Largest logo read, in bytes and in pixels: it is drawn 64 x 40 points.
constexpr std::size_t kMaxLogoBytes = 32u << 20;
constexpr std::uint64_t kMaxLogoPixels = 64u << 20;
// A wide image is decoded at 1/2, 1/4 or 1/8 of its size while it stays at
// least this wide.
constexpr unsigned kLogoDecodeWidth = 512;

struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}
void jpegSilent(j_common_ptr) {}

// One decode.  Everything that outlives a longjmp lives here, reached
// through a pointer, so none of it is a local of the function that calls
// setjmp.
struct JpegJob {
  const unsigned char* data = nullptr;
  unsigned long size = 0;
  jpeg_decompress_struct info{};
  JpegErrorManager error{};
  unsigned char* pixels = nullptr;  // malloc'd, cairo's RGB24 layout
  int width = 0;
  int height = 0;
  int stride = 0;
  bool scaled = false;
};

// Decodes job->data into job->pixels; false on any error (the caller frees
// job->pixels either way).  Only trivially destructible locals: libjpeg
// reports errors by longjmp.
bool runJpegDecode(JpegJob* job) {
  job->info.err = jpeg_std_error(&job->error.pub);
  job->error.pub.error_exit = jpegErrorExit;
  job->error.pub.output_message = jpegSilent;
  if (setjmp(job->error.jump)) {
    jpeg_destroy_decompress(&job->info);
    return false;
  }
  jpeg_create_decompress(&job->info);
  jpeg_mem_src(&job->info, job->data, job->size);
  if (jpeg_read_header(&job->info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&job->info);
    return false;
  }
  const J_COLOR_SPACE source = job->info.jpeg_color_space;
  if (source != JCS_GRAYSCALE && source != JCS_YCbCr && source != JCS_RGB) {
    jpeg_destroy_decompress(&job->info);  // CMYK and YCCK are not drawn
    return false;
  }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  job->info.out_color_space = JCS_EXT_BGRX;
#else
  job->info.out_color_space = JCS_EXT_XRGB;
#endif
  job->info.scale_num = 1;
  job->info.scale_denom = 1;
  while (job->info.scale_denom < 8 && job->info.image_width / (job->info.scale_denom * 2) >= kLogoDecodeWidth)
    job->info.scale_denom *= 2;
  jpeg_calc_output_dimensions(&job->info);
  const std::uint64_t pixels = std::uint64_t{job->info.output_width} * job->info.output_height;
  if (job->info.output_width == 0 || job->info.output_height == 0 || pixels > kMaxLogoPixels ||
      job->info.output_components != 4) {
    jpeg_destroy_decompress(&job->info);
    return false;
  }
  job->width = static_cast<int>(job->info.output_width);
  job->height = static_cast<int>(job->info.output_height);
  job->stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, job->width);
  job->scaled = job->info.scale_denom != 1;
  job->pixels =
      static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(job->stride) * job->info.output_height));
  if (!job->pixels) {
    jpeg_destroy_decompress(&job->info);
    return false;
  }
  jpeg_start_decompress(&job->info);
  while (job->info.output_scanline < job->info.output_height) {
    JSAMPROW row = job->pixels + static_cast<std::size_t>(job->stride) * job->info.output_scanline;
    jpeg_read_scanlines(&job->info, &row, 1);
  }
  jpeg_finish_decompress(&job->info);
  jpeg_destroy_decompress(&job->info);
  return true;
}

// ---- cairo and pango handles -------------------------------------------------

struct CairoSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct GObjectDeleter {
  void operator()(void* o) const { g_object_unref(o); }
};
struct FontDescriptionDeleter {
  void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter>;
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using LayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionDeleter>;

// Where cairo's PDF bytes go: the output file.  An exception cannot cross
// cairo's C frames, so it is kept and raised again after cairo returns.
struct StreamSink {
  OutputFile* out = nullptr;
  std::exception_ptr error;
};

cairo_status_t writeToSink(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<StreamSink*>(closure);
  if (sink->error) return CAIRO_STATUS_WRITE_ERROR;
  try {
    sink->out->append(ByteView(data, length));
    return CAIRO_STATUS_SUCCESS;
  } catch (...) {
    sink->error = std::current_exception();
    return CAIRO_STATUS_WRITE_ERROR;
  }
}

// ---- Text ------------------------------------------------------------------------

// Longest piece of one paragraph laid out at once.  A longer paragraph is laid
// out piece by piece; the last line of a piece, which the cut may have ended
// early, starts the next piece, so lines break as in one layout.  Small pieces
// keep the work linear: pango's time for a word it cannot break grows with the
// square of the word's length within one layout.
constexpr std::size_t kMaxLayoutBytes = 1024;

// A line of the document: control characters other than tab dropped, text
// made valid UTF-8.
std::string cleanLine(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) continue;
    out += c;
  }
  return sanitizeUtf8(out);
}

// Header values are one line: their own line breaks become spaces.
std::string oneLine(std::string_view value) {
  std::string out(value);
  for (auto& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

class PdfPainter {
 public:
  PdfPainter(cairo_t* cr, const cairo_pattern_t* logo, bool companyLine)
      : m_cr(cr),
        m_logo(logo),
        m_companyLine(companyLine),
        m_layout(pango_cairo_create_layout(cr)),
        m_companyLayout(pango_cairo_create_layout(cr)) {
    FontDescriptionPtr font(pango_font_description_new());
    pango_font_description_set_family(font.get(), std::string(kPdfFontFamily).c_str());
    pango_font_description_set_weight(font.get(), PANGO_WEIGHT_BOLD);
    // Absolute size: user-space units, which are points on a PDF surface.
    pango_font_description_set_absolute_size(font.get(), L::kTextSize * PANGO_SCALE);
    pango_layout_set_font_description(m_layout.get(), font.get());
    pango_layout_set_wrap(m_layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(m_layout.get(),
                           static_cast<int>((L::kPageWidth - L::kTextLeft - L::kTextRight) * PANGO_SCALE));
    // A page break comes in the middle of a paragraph's lines, so the
    // company line has a layout of its own.
    pango_layout_set_font_description(m_companyLayout.get(), font.get());
    pango_layout_set_text(m_companyLayout.get(), kPdfCompanyLine.data(), static_cast<int>(kPdfCompanyLine.size()));
    cairo_set_source_rgb(m_cr, 0, 0, 0);
    decoratePage();
  }

  std::uint32_t pages() const { return m_pages; }
  // Characters drawn as the missing-glyph box (no installed font has them).
  std::uint64_t undrawable() const { return m_undrawable; }

  // One paragraph (no line break inside): wrapped by pango, each line at the
  // next position, a new page whenever the position has reached the bottom.
  void paragraph(std::string_view text) {
    const std::string clean = cleanLine(text);
    if (clean.empty()) {
      advance();
      return;
    }
    std::string_view rest = clean;
    while (!rest.empty()) {
      const bool whole = rest.size() <= kMaxLayoutBytes;
      std::string_view piece = whole ? rest : truncateUtf8(rest, kMaxLayoutBytes);
      if (piece.empty()) piece = rest.substr(0, 1);  // cannot happen with valid UTF-8
      rest.remove_prefix(layoutLines(piece, whole));
    }
  }

  void text(std::string_view text) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      paragraph(text.substr(pos, end - pos));
      pos = end + 1;
    }
  }

 private:
  // Draws the lines of `piece`; unless it ends the paragraph (`whole`), its
  // last line is left for the next piece.  The bytes drawn.
  std::size_t layoutLines(std::string_view piece, bool whole) {
    pango_layout_set_text(m_layout.get(), piece.data(), static_cast<int>(piece.size()));
    const char* layoutText = pango_layout_get_text(m_layout.get());
    const int lines = pango_layout_get_line_count(m_layout.get());
    std::size_t drawn = piece.size();
    PangoLayoutIter* iter = pango_layout_get_iter(m_layout.get());
    for (int i = 0;; ++i) {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
      if (!whole && lines > 1 && i == lines - 1) {
        drawn = static_cast<std::size_t>(line->start_index);
        break;
      }
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      if (y_ <= L::kBottomLimit) newPage();
      drawLine(line, layoutText, L::kTextLeft + logical.x / double(PANGO_SCALE), y_);
      y_ -= L::kLineStep;
      if (!pango_layout_iter_next_line(iter)) break;
    }
    pango_layout_iter_free(iter);
    return drawn;
  }

  // A blank line.  At the bottom of a page it is left out: the next line
  // starts the new page, and trailing blank lines never add an empty page.
  void advance() {
    if (y_ > L::kBottomLimit) y_ -= L::kLineStep;
  }

  // Draws a laid-out line with its baseline at PDF position `baseline`.
  // Characters that no installed font has are drawn as the font's missing-
  // glyph box instead of pango's hex box, and still carry their character,
  // so the text of the page reads back whole.
  void drawLine(PangoLayoutLine* line, const char* layoutText, double left, double baseline) {
    double x = left;
    const double y = L::kPageHeight - baseline;
    for (GSList* r = line->runs; r; r = r->next) {
      auto* run = static_cast<PangoGlyphItem*>(r->data);
      PangoGlyphString* glyphs = run->glyphs;
      bool unknown = false;
      for (int g = 0; g < glyphs->num_glyphs; ++g)
        if (isUnknownGlyph(glyphs->glyphs[g].glyph)) {
          unknown = true;
          ++m_undrawable;
        }
      cairo_move_to(m_cr, x, y);
      if (unknown) {
        PangoGlyphItem* copy = pango_glyph_item_copy(run);
        for (int g = 0; g < copy->glyphs->num_glyphs; ++g)
          if (isUnknownGlyph(copy->glyphs->glyphs[g].glyph)) copy->glyphs->glyphs[g].glyph = 0;
        pango_cairo_show_glyph_item(m_cr, layoutText, copy);
        pango_glyph_item_free(copy);
      } else {
        pango_cairo_show_glyph_item(m_cr, layoutText, run);
      }
      x += pango_glyph_string_get_width(glyphs) / double(PANGO_SCALE);
    }
  }

  static bool isUnknownGlyph(PangoGlyph glyph) {
    return (glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0 && glyph != PANGO_GLYPH_INVALID_INPUT;
  }

  void newPage() {
    cairo_show_page(m_cr);
    ++m_pages;
    decoratePage();
  }

  void decoratePage() {
    y_ = L::kFirstBaseline;
    if (m_logo) {
      cairo_save(m_cr);
      cairo_surface_t* image = nullptr;
      cairo_pattern_get_surface(const_cast<cairo_pattern_t*>(m_logo), &image);
      const double w = cairo_image_surface_get_width(image);
      const double h = cairo_image_surface_get_height(image);
      cairo_translate(m_cr, L::kLogoLeft, L::kPageHeight - L::kLogoTop);
      cairo_scale(m_cr, L::kLogoWidth / w, L::kLogoHeight / h);
      cairo_set_source(m_cr, const_cast<cairo_pattern_t*>(m_logo));
      cairo_paint(m_cr);
      cairo_restore(m_cr);
    }
    if (m_companyLine) {
      drawLine(pango_layout_get_line_readonly(m_companyLayout.get(), 0), pango_layout_get_text(m_companyLayout.get()),
               L::kCompanyLeft, L::kCompanyBaseline);
    }
  }

  cairo_t* m_cr;
  const cairo_pattern_t* m_logo;
  bool m_companyLine;
  LayoutPtr m_layout;
  LayoutPtr m_companyLayout;
  double y_ = L::kFirstBaseline;
  std::uint32_t m_pages = 1;
  std::uint64_t m_undrawable = 0;
};

std::string joinNonEmpty(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

std::string recipientsOfType(const store::ItemRecord& record, store::RecipientType type) {
  std::vector<std::string> names;
  for (const auto& r : record.recipients) {
    if (r.recipientType != type) continue;
    if (r.displayName && !r.displayName->empty())
      names.push_back(*r.displayName);
    else if (r.smtpAddress && !r.smtpAddress->empty())
      names.push_back(*r.smtpAddress);
    else if (r.emailAddress)
      names.push_back(*r.emailAddress);
  }
  return joinNonEmpty(names, "; ");
}

const std::string* nonEmpty(const store::OptText& text) { return text && !text->empty() ? &*text : nullptr; }

}  // namespace

// ---- The renderer ---------------------------------------------------------------

struct PdfRenderer::Logo {
  Bytes jpeg;  // the file, embedded as it is when it was decoded at full size
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  bool scaled = false;
  ~Logo() { std::free(pixels); }
};

PdfRenderer::PdfRenderer(const std::filesystem::path& dataFolder) {
  if (dataFolder.empty()) return;
  const auto path = dataFolder / std::string(kPdfLogoFileName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  m_hasLogoFile = true;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size == 0 || size > kMaxLogoBytes) return;
  auto logo = std::make_unique<Logo>();
  logo->jpeg.resize(size);
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(logo->jpeg.data()), static_cast<std::streamsize>(size))) return;
  JpegJob job;
  job.data = logo->jpeg.data();
  job.size = static_cast<unsigned long>(logo->jpeg.size());
  const bool decoded = runJpegDecode(&job);
  logo->pixels = job.pixels;
  if (!decoded) return;
  logo->width = job.width;
  logo->height = job.height;
  logo->stride = job.stride;
  logo->scaled = job.scaled;
  m_logo = std::move(logo);
}

PdfRenderer::~PdfRenderer() = default;

bool PdfRenderer::hasLogoImage() const { return m_logo != nullptr; }

std::uint32_t PdfRenderer::render(const MailPdfText& text, OutputFile& out, std::uint64_t* undrawable) const {
  StreamSink sink{&out, nullptr};
  SurfacePtr surface(cairo_pdf_surface_create_for_stream(writeToSink, &sink, L::kPageWidth, L::kPageHeight));
  std::uint32_t pages = 0;
  {
    // The logo: a surface over the decoded pixels (cairo only reads them),
    // with the JPEG attached so that the PDF embeds the file's own data.
    SurfacePtr logoSurface;
    cairo_pattern_t* logoPattern = nullptr;
    if (m_logo) {
      logoSurface.reset(cairo_image_surface_create_for_data(m_logo->pixels, CAIRO_FORMAT_RGB24, m_logo->width,
                                                            m_logo->height, m_logo->stride));
      if (!m_logo->scaled)
        cairo_surface_set_mime_data(logoSurface.get(), CAIRO_MIME_TYPE_JPEG, m_logo->jpeg.data(), m_logo->jpeg.size(),
                                    nullptr, nullptr);
      logoPattern = cairo_pattern_create_for_surface(logoSurface.get());
      cairo_pattern_set_filter(logoPattern, CAIRO_FILTER_GOOD);
    }
    CairoPtr cr(cairo_create(surface.get()));
    {
      PdfPainter painter(cr.get(), logoPattern, m_hasLogoFile);
      painter.paragraph("From: " + oneLine(text.from));
      painter.paragraph("To: " + oneLine(text.to));
      if (!text.cc.empty()) painter.paragraph("Cc: " + oneLine(text.cc));
      painter.paragraph("Subject: " + oneLine(text.subject));
      if (!text.attachmentNames.empty()) {
        std::string line = "Attachment : ";
        for (const auto& name : text.attachmentNames) line += oneLine(name) + " ";
        painter.paragraph(line);
      }
      if (!text.body.empty()) painter.text(text.body);
      pages = painter.pages();
      if (undrawable) *undrawable = painter.undrawable();
    }
    cr.reset();
    if (logoPattern) cairo_pattern_destroy(logoPattern);
  }
  cairo_surface_finish(surface.get());
  const cairo_status_t status = cairo_surface_status(surface.get());
  surface.reset();
  if (sink.error) std::rethrow_exception(sink.error);
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("PDF drawing failed: ") + cairo_status_to_string(status));
  return pages;
}

// ---- The mail -------------------------------------------------------------------

MailPdfText mailPdfTextOf(const store::ItemRecord& record) {
  MailPdfText text;
  if (record.envelope) {
    const auto& env = *record.envelope;
    const std::string* name = nonEmpty(env.senderName);
    if (!name) name = nonEmpty(env.sentRepresentingName);
    const std::string* address = nullptr;
    for (const auto* candidate : {&env.senderEmailAddress, &env.sentRepresentingEmailAddress})
      if (!address && nonEmpty(*candidate) && candidate->value().find('@') != std::string::npos)
        address = &candidate->value();
    if (name && address && *name != *address)
      text.from = *name + " <" + *address + ">";
    else if (name)
      text.from = *name;
    else if (address)
      text.from = *address;

    text.to = nonEmpty(env.displayTo) ? *env.displayTo : recipientsOfType(record, store::RecipientType::To);
    text.cc = nonEmpty(env.displayCc) ? *env.displayCc : recipientsOfType(record, store::RecipientType::Cc);
    if (env.subject) text.subject = env.subject->text;
  } else {
    text.to = recipientsOfType(record, store::RecipientType::To);
    text.cc = recipientsOfType(record, store::RecipientType::Cc);
  }
  for (const auto& a : record.attachments) {
    // By value ([MS-OXCMSG] afByValue), or without a method but with data.
    const bool byValue = a.method ? *a.method == 1 : (a.data.has_value() && !a.embedded);
    if (!byValue || a.embedded) continue;
    const std::string* name = nonEmpty(a.longFilename);
    if (!name) name = nonEmpty(a.filename);
    if (!name) name = nonEmpty(a.displayName);
    if (name) text.attachmentNames.push_back(*name);
  }
  text.body = mailBodyText(record);
  return text;
}

std::filesystem::path saveMailPdf(const store::ItemRecord& record, const OutputDir& dir, const std::string& fileName,
                                  const PdfRenderer& renderer, std::uint64_t* undrawable) {
  OutputFile file = createUniqueFile(dir, counterBeforeExtension(fileName, ".pdf"));
  renderer.render(mailPdfTextOf(record), file, undrawable);
  file.commit();
  return file.path();
}

}  // namespace qm::outputs
