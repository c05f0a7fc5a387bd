// Whole-run benchmark of the item writers: N generated mails (body, two
// recipients, one attachment; every tenth with an embedded message) turned
// into messages by the mail writer and saved into a new PST, beside the time
// the writer alone takes, and the peak memory (which must not grow with N).
//
//   item_writers_bench [DIR] [--mails N] [--attachment-kb K] [--layout ansi|unicode]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "mailstore/pst/pst_store.h"
#include "writers/item_writers.h"

namespace {

using Clock = std::chrono::steady_clock;
using qm::store::ItemRecord;

// Turns a steady-clock duration into fractional seconds, so the three phase totals can be printed
// with printf's %f.
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Returns the process's peak resident set size so far, as getrusage reports it (kilobytes on
// Linux). Because it is a high-water mark, it covers the whole run, not only the last mail.
long peakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Builds mail number i with a 2000-byte body, two To recipients and one attachment of
// attachmentBytes bytes, every byte equal to the low byte of i (i = 258 fills it with 2). When i
// is a multiple of ten (0, 10, 20 ...), it adds a second attachment holding an embedded mail
// record that has only a body.
ItemRecord makeMail(std::size_t i, std::size_t attachmentBytes) {
  ItemRecord r;
  r.classCode = qm::store::ItemClassCode::Mail;
  r.messageClass = "IPM.Note";
  auto& e = r.envelope.emplace();
  e.subject = qm::store::SubjectInfo{false, 0, "Generated mail " + std::to_string(i)};
  e.body = std::string(2000, 'b');
  // The submit time grows by 10,000,000 per mail, so every mail gets a distinct time.
  e.clientSubmitTime = qm::FileTime{133545546150000000ull + i * 10000000ull};
  e.messageDeliveryTime = e.clientSubmitTime;
  e.senderName = "Sender";
  e.senderEmailAddress = "sender@example.com";
  e.senderAddressType = "SMTP";
  e.displayTo = "Ann; Bob";
  for (const char* who : {"ann", "bob"}) {
    qm::store::RecipientEntry to;
    to.displayName = who;
    to.emailAddress = std::string(who) + "@example.com";
    to.addressType = "SMTP";
    to.recipientType = qm::store::RecipientType::To;
    r.recipients.push_back(to);
  }
  qm::store::AttachmentEntry a;
  a.longFilename = "file" + std::to_string(i) + ".bin";
  a.data = qm::Bytes(attachmentBytes, static_cast<std::uint8_t>(i));
  r.attachments.push_back(std::move(a));
  if (i % 10 == 0) {
    qm::store::AttachmentEntry inner;
    inner.embedded = std::make_unique<ItemRecord>();
    inner.embedded->classCode = qm::store::ItemClassCode::Mail;
    inner.embedded->envelope.emplace().body = "inner";
    r.attachments.push_back(std::move(inner));
  }
  return r;
}

}  // namespace

// Arguments are read left to right. Any argument that is not a recognised option followed by a
// value becomes the output directory, so a trailing "--mails" with no number is taken as a
// directory name. Layout is Ansi only for exactly "ansi"; any other value gives Unicode.
int main(int argc, char** argv) {
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::size_t mails = 100000, attachmentKb = 4;
  auto layout = qm::store::LayoutKind::Unicode;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--mails" && i + 1 < argc)
      mails = std::stoul(argv[++i]);
    else if (a == "--attachment-kb" && i + 1 < argc)
      attachmentKb = std::stoul(argv[++i]);
    else if (a == "--layout" && i + 1 < argc)
      layout = std::string(argv[++i]) == "ansi" ? qm::store::LayoutKind::Ansi : qm::store::LayoutKind::Unicode;
    else
      dir = a;
  }
  // The process id in the file name keeps runs that share a directory from writing the same store.
  const auto path = dir / ("item-writers-bench-" + std::to_string(::getpid()) + ".pst");
  qm::mailstore::pst::PstStoreOptions options;
  options.ndb.layout = layout;
  auto pst = qm::mailstore::pst::PstStore::create(path, options);
  const auto inbox = pst->createFolder(pst->ipmSubtree(), "Inbox", "IPF.Note");
  Clock::duration building{}, writing{}, saving{};
  std::size_t failed = 0;
  const auto start = Clock::now();
  // Each mail is generated, converted and added, then dropped at the end of the iteration. That
  // way only the store's own state can accumulate. The four timestamps split each iteration into
  // generation, writer and saving time.
  for (std::size_t i = 0; i < mails; ++i) {
    auto t0 = Clock::now();
    const ItemRecord record = makeMail(i, attachmentKb * 1024);
    auto t1 = Clock::now();
    qm::writers::WriteSummary summary;
    const auto message = qm::writers::writeMail(record, {}, summary);
    auto t2 = Clock::now();
    pst->addMessage(inbox, message);
    auto t3 = Clock::now();
    building += t1 - t0;
    writing += t2 - t1;
    saving += t3 - t2;
    // Failed steps are summed over all mails. A nonzero count does not stop the run; it is only
    // printed.
    failed += static_cast<std::size_t>(summary.failed);
  }
  // The store is closed before the clock stops and before file_size is read, so the size and total
  // time include whatever close writes.
  pst->close();
  const double total = seconds(Clock::now() - start);
  const double mib = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
  std::printf(
      "mails: %zu (failed steps: %zu)\nstore: %.1f MiB\ntotal: %.2f s (%.0f items/s, %.1f MiB/s)\n"
      "record generation: %.2f s\nmail writer: %.2f s (%.0f items/s)\nstore saving: %.2f s\npeak RSS: %ld KiB\n",
      mails, failed, mib, total, static_cast<double>(mails) / total, mib / total, seconds(building), seconds(writing),
      static_cast<double>(mails) / seconds(writing), seconds(saving), peakRssKb());
  // The generated store is deleted after reporting; only the printed figures remain.
  std::filesystem::remove(path);
  return 0;
}
