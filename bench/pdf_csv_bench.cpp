// Throughput of the PDF and contacts CSV outputs and of HTML read as text, on
// generated input of known size.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "outputs/body_text.h"
#include "outputs/contacts_csv.h"
#include "outputs/output_file.h"
#include "outputs/pdf_output.h"

namespace {

// Runs f once and returns its elapsed steady-clock time in seconds.
template <typename F>
double secondsOf(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints one aligned line with a count, its unit, the time and the rate count / seconds. For
// example, 200 mails in 0.5 s prints 400.0 mails/s.
void report(const char* what, double count, const char* unit, double seconds) {
  std::printf("%-34s %10.0f %-6s in %7.3f s = %10.1f %s/s\n", what, count, unit, seconds, count / seconds, unit);
}

}  // namespace

int main() {
  // mkdtemp writes the unique suffix into the string's own buffer, which is why pattern is a
  // mutable std::string built under the system temporary directory.
  std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path dir = pattern;

  // The snippet is appended until the HTML holds at least 8u << 20 = 8,388,608 bytes, so the rate
  // is measured over a known size.
  std::string html;
  while (html.size() < 8u << 20) html += "<p class=\"MsoNormal\"><b>Bold</b> text &amp; more &nbsp;caf\xC3\xA9</p>\r\n";
  std::string text;
  report("HTML -> text (MiB)", static_cast<double>(html.size()) / 1048576.0, "MiB",
         secondsOf([&] { text = qm::outputs::htmlToText(html); }));

  // 200 mails of 40 lines each (one page), then one mail of 5,000 lines.
  qm::outputs::MailPdfText mail;
  mail.from = "Alice Example <alice@example.com>";
  mail.to = "Bob; Carol";
  mail.subject = "Quarterly figures \xE2\x80\x94 caf\xC3\xA9 \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
  for (int i = 0; i < 40; ++i) mail.body += "A line of body text of a typical mail, with some words in it.\n";
  const qm::outputs::PdfRenderer renderer({});
  constexpr int kMails = 200;
  // n keeps growing, so each PDF gets a new name for createExclusive. If a file cannot be created,
  // the lambda returns early, and the time then covers fewer than 200 mails while the rate still
  // divides 200.
  int n = 0;
  report("PDF, one-page mails", kMails, "mails", secondsOf([&] {
           for (int i = 0; i < kMails; ++i) {
             std::error_code ec;
             auto file = qm::outputs::OutputFile::createExclusive(dir / ("m" + std::to_string(n++) + ".pdf"), ec);
             if (!file) return;
             renderer.render(mail, *file);
             file->commit();
           }
         }));
  // The same mail object is reused; only its body is replaced for the long case.
  mail.body.clear();
  for (int i = 0; i < 5000; ++i)
    mail.body += "Line " + std::to_string(i) + " of a long body that runs over many pages.\n";
  std::uint32_t pages = 0;
  const double longSeconds = secondsOf([&] {
    std::error_code ec;
    auto file = qm::outputs::OutputFile::createExclusive(dir / "long.pdf", ec);
    if (!file) return;
    // render returns the page count, which becomes the count reported for this case.
    pages = renderer.render(mail, *file);
    file->commit();
  });
  report("PDF, 5,000-line mail (pages)", pages, "pages", longSeconds);

  // 2 MiB in one paragraph: words of seven letters, and one word without a
  // break opportunity (a crafted or corrupt body).
  for (const bool unbroken : {false, true}) {
    mail.body.clear();
    while (mail.body.size() < (2u << 20)) mail.body += unbroken ? "xxxxxxxx" : "xxxxxxx ";
    const double seconds = secondsOf([&] {
      std::error_code ec;
      auto file = qm::outputs::OutputFile::createExclusive(dir / (unbroken ? "word.pdf" : "words.pdf"), ec);
      if (!file) return;
      pages = renderer.render(mail, *file);
      file->commit();
    });
    report(unbroken ? "PDF, 2 MiB unbroken word (pages)" : "PDF, 2 MiB paragraph (pages)", pages, "pages", seconds);
  }

  // 100,000 contacts with a dozen fields each.
  constexpr int kContacts = 100000;
  // One contact record is built once and written 100,000 times, so the figure is the CSV writer's
  // per-row cost. The company name holds a comma and double quotes, characters CSV treats
  // specially.
  qm::store::ItemRecord contact;
  contact.classCode = qm::store::ItemClassCode::Contact;
  auto& c = contact.contact.emplace();
  c.givenName = "Jos\xC3\xA9";
  c.surname =
      "Garc\xC3\xAD"
      "a";
  c.companyName = "Smith, \"Jones\" & Co";
  c.businessTelephoneNumber = "+44 20 7946 0958";
  c.emailAddress = "jose@example.com";
  c.streetAddress = "1 High Street";
  c.businessCity = "London";
  c.birthday = qm::FileTime{121337568000000000ull};
  c.gender = 2;
  contact.envelope.emplace().body = "Met at the conference.\r\nCall in May.";
  report("contacts CSV", kContacts, "rows", secondsOf([&] {
           // Creating the output, opening the folder and closing are inside the timed lambda, so
           // their cost is part of the rows-per-second figure.
           qm::outputs::ContactsCsvOutput csv(dir);
           csv.openFolder({"Contacts"}, qm::store::ItemClassCode::Contact);
           for (int i = 0; i < kContacts; ++i) csv.writeItem(contact);
           csv.close();
         }));
  // Deletes every generated PDF and the CSV output along with the temporary folder.
  std::filesystem::remove_all(dir);
  return 0;
}
