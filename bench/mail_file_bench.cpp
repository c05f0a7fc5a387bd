// Whole-run benchmark of saving mails as files: every mail of a store is read
// and saved once per file type (MSG, EML, RTF, HTML, PDF) into a fresh folder;
// reports mails per second and output megabytes per second per type.
//
//   mail_file_bench STORE [--rounds N]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/mail_file.h"
#include "outputs/pdf_output.h"
#include "store/ltp/heap_reader.h"
#include "store/messaging/message_reader.h"
#include "store/ndb/probe.h"
#include "store/ndb/sweep_index.h"

namespace {

using namespace qm;
using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mail_file_bench STORE [--rounds N]\n");
    return 2;
  }
  int rounds = 3;
  // Options are read in pairs starting at argv[2], and only "--rounds" is recognised. Values below
  // 1, and non-numeric ones (atoi gives 0), become 1.
  for (int i = 2; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));

  std::error_code ec;
  auto file = store::StoreFile::open(argv[1], ec);
  // A failed open and an unrecognised layout both end in the same "cannot read" message with exit
  // status 1.
  const auto kind = file ? store::probeLayout(*file) : std::nullopt;
  if (!kind) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const auto index = store::buildSweepIndex(*file, store::Layout::of(*kind));
  store::NodeReader nodes(*file, *index);
  const auto names = std::make_unique<store::NamedPropertyMap>(store::readNamedPropertyMap(nodes));
  store::HeapReader heaps(nodes, names.get());
  store::MessageReader reader(heaps);
  std::vector<store::ItemRecord> mails;
  // All mails are read into memory before any timing starts, so the per-type figures measure
  // saving alone. Only the first version of each message node is taken. Records that are not of
  // mail class, or that carry folder information, are left out.
  for (const auto& node : index->nodeTree().nodes) {
    if (node.nid.type() != store::disk::NidType::NormalMessage || !node.firstVersion) continue;
    auto record = reader.read(node);
    if (record && record->classCode == store::ItemClassCode::Mail && !record->folderInfo)
      mails.push_back(std::move(*record));
  }
  std::printf("%zu mails, %d rounds\n", mails.size(), rounds);

  // mkdtemp replaces the XXXXXX suffix in place, so pattern then holds the created folder's name.
  char pattern[] = "/tmp/mail-file-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path root = pattern;
  // One renderer with default options is put into every type's options, including the types other
  // than PDF.
  const outputs::PdfRenderer renderer({});
  for (auto type : {convert::SaveTarget::Msg, convert::SaveTarget::Eml, convert::SaveTarget::Rtf,
                    convert::SaveTarget::Html, convert::SaveTarget::Pdf}) {
    const std::string ext(convert::mailFileExtension(type));
    // The subfolder name drops the extension's first character, the same character the printed
    // type name skips.
    const std::filesystem::path dir = root / ext.substr(1);
    std::filesystem::create_directory(dir);
    convert::MailFileOptions options;
    options.naming = convert::NamingConvention::FromSubjectDateYmd;
    options.pdfRenderer = &renderer;
    std::uint64_t bytes = 0;
    std::size_t saved = 0;
    const auto start = Clock::now();
    // Every round saves every mail again into the same type folder. bytes sums the size of the
    // file each call reports as its result.
    for (int round = 0; round < rounds; ++round)
      for (const auto& mail : mails) {
        const auto result = convert::saveMailAsFile(mail, type, dir, options);
        bytes += std::filesystem::file_size(result.path);
        ++saved;
      }
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-5s %6zu files  %8.3f s  %9.1f mails/s  %8.2f MB/s  (%.1f KB per file)\n", ext.c_str() + 1, saved, s,
                static_cast<double>(saved) / s, static_cast<double>(bytes) / s / 1e6,
                static_cast<double>(bytes) / static_cast<double>(saved) / 1024.0);
  }
  // Removal errors are left in ec and ignored, so a failed cleanup does not change the exit
  // status.
  std::filesystem::remove_all(root, ec);
  // The peak resident size covers the whole run, including the in-memory mail list and all five
  // output types.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("peak RSS %ld KB\n", u.ru_maxrss);
}
