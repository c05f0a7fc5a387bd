// Throughput of the RTF readers and writers and of the DBX and MBOX outputs,
// on generated input of known size.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "outputs/dbx_writer.h"
#include "outputs/mbox_output.h"
#include "rtf/rtf_convert.h"
#include "rtf/rtf_writer.h"

namespace {

// Runs f once and returns its elapsed steady-clock time in seconds.
template <typename F>
double secondsOf(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints the size and the rate in MiB, dividing bytes by 1,048,576. So 8,388,608 bytes in 0.5 s
// prints 8.0 MiB and 16.0 MiB/s.
void report(const char* what, double bytes, double seconds) {
  std::printf("%-28s %8.1f MiB in %6.3f s = %8.1f MiB/s\n", what, bytes / 1048576.0, seconds,
              bytes / 1048576.0 / seconds);
}

}  // namespace

int main() {
  // About 8 MiB of mixed text: Latin, Cyrillic, Japanese, markup characters.
  std::string text;
  // The loop stops at the first append that reaches 8 MiB, so the text ends slightly above 8 MiB.
  while (text.size() < 8u << 20)
    text +=
        "Line with {braces}, a \\backslash, caf\xC3\xA9, \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E and a\ttab.\r\n";
  std::string html;
  while (html.size() < 8u << 20) html += "<p class=\"MsoNormal\"><b>Bold</b> text &amp; more &nbsp;caf\xC3\xA9</p>\r\n";

  // The steps feed each other. The rtf made from text is the input of the next two conversions,
  // and htmlRtf made from HTML is the input of de-encapsulation. Reordering them would time
  // conversions of empty strings.
  std::string rtf, htmlRtf, out;
  report("text -> RTF", static_cast<double>(text.size()), secondsOf([&] { rtf = qm::rtf::textToRtf(text); }));
  report("RTF -> text", static_cast<double>(rtf.size()), secondsOf([&] { out = qm::rtf::rtfToText(rtf); }));
  report("RTF -> HTML", static_cast<double>(rtf.size()), secondsOf([&] { out = qm::rtf::rtfToHtml(rtf); }));
  report("HTML -> RTF", static_cast<double>(html.size()), secondsOf([&] { htmlRtf = qm::rtf::htmlToRtf(html); }));
  // A document that yields no HTML becomes an empty string; the time is reported against htmlRtf's
  // size either way.
  report("de-encapsulate HTML", static_cast<double>(htmlRtf.size()),
         secondsOf([&] { out = qm::rtf::deencapsulateHtml(htmlRtf).value_or(""); }));

  // Crafted documents: a run of "&" without ";" in HTML, and one field whose
  // 8 KiB link instruction is followed by 100,000 results.
  const std::string ampersands(1u << 20, '&');
  // htmlRtf is overwritten here, after the de-encapsulation step that needed it.
  report("HTML -> RTF, 1 MiB of '&'", static_cast<double>(ampersands.size()),
         secondsOf([&] { htmlRtf = qm::rtf::htmlToRtf(ampersands); }));
  std::string fields =
      "{\\rtf1\\ansi {\\field{\\*\\fldinst HYPERLINK \"http://example.com/" + std::string(8192, 'a') + "\"}";
  for (int i = 0; i < 100000; ++i) fields += "{\\fldrslt}";
  fields += "}}";
  report("RTF -> HTML, repeated results", static_cast<double>(fields.size()),
         secondsOf([&] { out = qm::rtf::rtfToHtml(fields); }));
  // The fuzz target's steps on 2,000 small documents of mixed content.
  std::vector<std::string> small;
  // The documents differ only in their number i, giving 2,000 distinct inputs of the same shape.
  for (int i = 0; i < 2000; ++i)
    small.push_back(
        "{\\rtf1\\ansi\\ansicpg932 {\\fonttbl{\\f0\\fcharset128 MS Gothic;}}\\f0 " + std::to_string(i) +
        " \\'82\\'a0 text &amp; \\u12354? {\\field{\\*\\fldinst HYPERLINK \"http://x/\"}{\\fldrslt link}}\\par}");
  // For each document, the plain text goes back through textToRtf and rtfToText, and the HTML
  // fragment through htmlToRtf and deencapsulateHtml. Every result is discarded; only the time
  // counts.
  const double smallSeconds = secondsOf([&] {
    for (const auto& d : small) {
      const std::string text = qm::rtf::rtfToText(d);
      const std::string fragment = qm::rtf::rtfToHtmlFragment(d);
      (void)qm::rtf::rtfToText(qm::rtf::textToRtf(text));
      (void)qm::rtf::deencapsulateHtml(qm::rtf::htmlToRtf(fragment));
    }
  });
  std::printf("%-28s %8zu docs in %6.3f s = %8.0f docs/s\n", "fuzz steps, small documents", small.size(), smallSeconds,
              static_cast<double>(small.size()) / smallSeconds);

  // 20,000 mails of 10 KiB into one DBX folder and one MBOX file.
  std::string mail = "From: a@example.com\r\nSubject: bench\r\n\r\n";
  while (mail.size() < 10240) mail += "From the body, a line of text for the benchmark run.\r\n";
  // One view over the mail's bytes serves all 20,000 messages of both outputs. It stays valid
  // because mail is a local of main that outlives both timed lambdas.
  const qm::ByteView bytes(reinterpret_cast<const std::uint8_t*>(mail.data()), mail.size());
  constexpr int kMails = 20000;
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path dir = pattern;
  // The byte figure is the mail size times 20,000, so the rate counts message payload, not
  // container overhead. finish() is inside the timed part.
  report("DBX store, 10 KiB mails", static_cast<double>(mail.size()) * kMails, secondsOf([&] {
           qm::outputs::DbxStore store(dir);
           const auto folder = store.openFolder({"Inbox"});
           qm::outputs::DbxMessage message;
           message.rfc822 = bytes;
           message.subject = "bench";
           for (int i = 0; i < kMails; ++i) store.addMessage(folder, message);
           store.finish();
         }));
  report("MBOX, 10 KiB mails", static_cast<double>(mail.size()) * kMails, secondsOf([&] {
           qm::outputs::MboxOutput mbox(dir);
           mbox.openFolder({"Inbox"});
           // Every message gets the same sender and the same time value.
           for (int i = 0; i < kMails; ++i) mbox.appendMessage(bytes, "a@example.com", 133000000000000000ULL);
           mbox.close();
         }));
  // Removes the DBX and MBOX output together with the temporary folder.
  std::filesystem::remove_all(dir);
  return 0;
}
