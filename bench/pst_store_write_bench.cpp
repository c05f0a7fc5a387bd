// Whole-run benchmark of the PST writer: writes a store of N mails with one
// attachment each and reports its speed beside plain sequential writing of
// the same number of bytes to the same folder, and the peak memory.  Each
// store is written in a child process of its own, so the peak memory printed
// is that run's alone; with two or more sizes the growth of the peak per
// mail shows whether the writer's memory grows with the store.
//
//   pst_store_write_bench [DIR] [--mails N ...] [--attachment-kb K] [--layout ansi|unicode]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "child_step.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"

namespace {

using namespace qm::mailstore;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Both figures include getting the bytes to the disk, not just to the cache.
void syncFile(const std::filesystem::path& path) {
  const qm::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

double rawWriteSeconds(const std::filesystem::path& path, std::uint64_t bytes) {
  std::vector<char> buffer(1 << 20, 'x');
  const auto start = Clock::now();
  {
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < bytes; done += buffer.size())
      out.write(buffer.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), bytes - done)));
  }
  syncFile(path);
  const double s = seconds(start);
  std::filesystem::remove(path);
  return s;
}

// Writes one store of `mails` mails and prints its figures.
int writeStore(const std::filesystem::path& dir, std::size_t mails, std::size_t attachmentKb,
               qm::store::LayoutKind layout) {
  const auto path = dir / "qm-bench-store.pst";
  std::filesystem::remove(path);

  pst::PstStoreOptions options;
  options.ndb.layout = layout;
  const auto start = Clock::now();
  auto store = pst::PstStore::create(path, options);
  std::vector<pst::FolderId> folders;
  for (int f = 0; f < 10; ++f)
    folders.push_back(store->createFolder(store->ipmSubtree(), "Folder " + std::to_string(f), "IPF.Note"));
  qm::Bytes payload(attachmentKb * 1024);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  for (std::size_t i = 0; i < mails; ++i) {
    MessageData m;
    m.properties.setString(tags::PidTagMessageClass, "IPM.Note");
    m.properties.setString(tags::PidTagSubject, "Benchmark mail " + std::to_string(i));
    m.properties.setString(tags::PidTagBody, std::string(600, static_cast<char>('a' + i % 26)));
    m.properties.setInt32(tags::PidTagMessageFlags, 1);
    PropertyBag to;
    to.setInt32(tags::PidTagRecipientType, tags::kRecipientTo);
    to.setString(tags::PidTagDisplayName, "Receiver");
    to.setString(tags::PidTagEmailAddress, "receiver@example.com");
    m.recipients.push_back(to);
    AttachmentData a;
    a.properties.setString(tags::PidTagAttachLongFilename, "payload.bin");
    payload[0] = static_cast<std::uint8_t>(i);
    a.data = payload;
    m.attachments.push_back(std::move(a));
    store->addMessage(folders[i % folders.size()], m);
  }
  store->close();
  syncFile(path);
  const double ours = seconds(start);
  const auto size = std::filesystem::file_size(path);
  std::filesystem::remove(path);
  const double raw = rawWriteSeconds(dir / "qm-bench-raw.bin", size);
  const double mb = static_cast<double>(size) / (1024.0 * 1024.0);
  std::printf(
      "mails: %zu\nstore: %.1f MiB\nwrite: %.2f s (%.1f MiB/s, %.0f mails/s)\nraw sequential write: %.2f s (%.1f "
      "MiB/s)\n"
      "ratio: %.2f\n",
      mails, mb, ours, mb / ours, static_cast<double>(mails) / ours, raw, mb / raw, raw / ours);
  return 0;
}

// Runs `step` in a child process; its peak resident memory in KiB, or -1.
long peakKbInChild(const std::function<int()>& step) {
  const auto r = qm::bench::inChild(step);
  return r.ok ? r.peakKb : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::vector<std::size_t> sizes;
  std::size_t attachmentKb = 20;
  auto layout = qm::store::LayoutKind::Unicode;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--mails" && i + 1 < argc)
      sizes.push_back(std::stoul(argv[++i]));
    else if (a == "--attachment-kb" && i + 1 < argc)
      attachmentKb = std::stoul(argv[++i]);
    else if (a == "--layout" && i + 1 < argc)
      layout = std::string(argv[++i]) == "ansi" ? qm::store::LayoutKind::Ansi : qm::store::LayoutKind::Unicode;
    else
      dir = a;
  }
  if (sizes.empty()) sizes.push_back(20000);
  std::vector<long> peaks;
  for (const std::size_t mails : sizes) {
    const long peak = peakKbInChild([&] { return writeStore(dir, mails, attachmentKb, layout); });
    if (peak < 0) {
      std::fprintf(stderr, "writing %zu mails failed\n", mails);
      return 1;
    }
    std::printf("peak memory: %ld KiB\n\n", peak);
    peaks.push_back(peak);
  }
  for (std::size_t i = 1; i < sizes.size(); ++i)
    if (sizes[i] != sizes[0])
      std::printf("peak memory growth %zu -> %zu mails: %.0f bytes per mail\n", sizes[0], sizes[i],
                  static_cast<double>(peaks[i] - peaks[0]) * 1024.0 /
                      (static_cast<double>(sizes[i]) - static_cast<double>(sizes[0])));
  return 0;
}
