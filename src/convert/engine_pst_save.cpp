#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "base/storage_fault.h"
#include "base/text.h"
#include "convert/conversion_engine.h"
#include "convert/engine_save_run.h"
#include "convert/remote_save.h"
#include "mailstore/pst/ndb_writer.h"
#include "mailstore/pst/pst_store.h"
#include "outputs/output_naming.h"

namespace qm::convert {

std::uint64_t ItemWriter::sizeEstimate(const ItemRecord& record) const { return estimatedItemSize(record); }

std::unique_ptr<PreparedItem> ItemWriter::prepare(const ItemRecord&, const SaveRequest&) const { return nullptr; }

std::uint64_t estimatedItemSize(const ItemRecord& r, bool storedData) {
  std::uint64_t n = 4096;
  auto text = [&](const std::optional<std::string>& t) {
    if (t) n += 2 * t->size();
  };
  auto bytes = [&](const std::optional<Bytes>& b) {
    if (b) n += b->size();
  };
  if (r.envelope) {
    const auto& e = *r.envelope;
    text(e.body);
    bytes(e.bodyHtml);
    bytes(e.rtfCompressed);
    text(e.transportMessageHeaders);
    if (e.subject) n += 2 * e.subject->text.size();
  }
  for (const auto& a : r.attachments) {
    // A value whose stored size may not be its size (a compressed 4 KB-page
    // block) is read to count it; a damaged one counts nothing.
    if (a.data && (storedData || !a.data->inStore()))
      n += a.data->sizeExact() ? a.data->size() : a.data->read().value_or(Bytes{}).size();
    n += 512;
    if (a.embedded) n += estimatedItemSize(*a.embedded, storedData);
  }
  n += 256 * r.recipients.size();
  return n;
}

std::size_t removeEmptyFolders(TargetStore& target, const CancelToken& cancel, JobSink& sink) {
  // A stop that was already asked for ended the walk, not this pass: the
  // pass still runs.  A stop that comes during it ends the counting.
  const bool stoppedBefore = cancel.cancelled();
  const TargetFolderId root = target.ipmRoot();
  const TargetFolderId deleted = target.deletedItems();
  struct Frame {
    TargetFolderId id;
    std::vector<TargetFolderId> subfolders;
    std::size_t next = 0;
    bool empty = true;  // nothing found in it or below it so far
  };
  std::vector<Frame> stack;
  std::unordered_set<TargetFolderId> onPath;
  std::vector<TargetFolderId> empties;  // children before their parents
  try {
    stack.push_back({root, target.subfolders(root)});
  } catch (const std::exception& ex) {
    sink.logRow(std::string("Cannot list the target's folders: ") + ex.what());
    return 0;
  }
  onPath.insert(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.subfolders.size()) {
      if (!stoppedBefore && cancel.cancelled()) {
        // Folders not fully counted, and all above them, are kept.
        for (auto& f : stack) f.empty = false;
        for (auto& f : stack) f.next = f.subfolders.size();
        continue;
      }
      const TargetFolderId child = top.subfolders[top.next++];
      if (onPath.count(child)) {  // a loop in the target's links
        top.empty = false;
        continue;
      }
      Frame next{child, {}};
      try {
        next.empty = target.itemCount(child) == 0;
        next.subfolders = target.subfolders(child);
      } catch (const std::exception& ex) {
        sink.logRow("Cannot count the items of folder " + std::to_string(child) + ": " + ex.what());
        top.empty = false;  // of unknown content: kept, and so is everything above it
        continue;
      }
      onPath.insert(child);
      stack.push_back(std::move(next));
      continue;
    }
    const Frame done = std::move(stack.back());
    stack.pop_back();
    onPath.erase(done.id);
    if (stack.empty()) break;  // the IPM root itself stays
    const bool special = done.id == deleted;
    if (done.empty && !special)
      empties.push_back(done.id);
    else
      stack.back().empty = false;
  }
  std::size_t removed = 0;
  for (const TargetFolderId id : empties) {
    std::string name;
    try {
      name = target.folderName(id);
      target.deleteFolder(id);
    } catch (const std::exception& ex) {
      // The store refused: leave the rest as it is.
      sink.logRow("Cannot remove the empty folder " + name + ": " + ex.what());
      break;
    }
    sink.logRow("Removed empty folder: " + name);
    ++removed;
  }
  return removed;
}

void TargetStore::deleteFolder(TargetFolderId) { throw TargetError("this target cannot remove folders"); }

// A save into new PST files (plain, compacted or split into parts) or into
// a mailbox or existing store the target factory opens.
class ConversionEngine::PstSaveRun final : public SaveRun {
 public:
  PstSaveRun(ConversionEngine& engine, TargetFactory& targets, const ItemWriters& writers)
      : SaveRun(engine), m_targets(targets), m_writers(writers) {}

 private:
  bool setUp() override {
    const std::filesystem::path& destination = options().destination;
    if (!m_remote && (destination.filename().empty() || destination.parent_path().empty() ||
                      !std::filesystem::is_directory(destination.parent_path())))
      return fail("The destination must be a PST file inside an existing folder: " + destination.string());

    e_.m_folders.clear();
    e_.findSpecialFolders();
    if (e_.m_request.layout == store::LayoutKind::Ansi && e_.m_request.ansiCodePage == 0) {
      e_.m_request.ansiCodePage = e_.sourceCodePage();
      m_reports.logRow("Code page of the ANSI PST: " + std::to_string(e_.m_request.ansiCodePage));
    }

    // Attachment folder of the extracting compaction options: the source's
    // name beside the target, then that name with 0, 1, 2 ... until one is
    // free.  The folder is held open: what goes into it is made relative to it.
    if (options().compacting() && writers::extractsAttachments(options().compaction)) {
      const std::string stem =
          options().source.path.stem().string().empty() ? "attachments" : options().source.path.stem().string();
      outputs::OutputDir parent;
      try {
        parent = outputs::OutputDir::open(destination.parent_path());
      } catch (const std::exception& ex) {
        return fail(std::string("Cannot create the attachment folder: ") + ex.what());
      }
      for (unsigned n = 0; n < outputs::kMaxUniqueAttempts && !m_attachmentRoot.isOpen(); ++n) {
        const std::string candidate = n == 0 ? stem : stem + std::to_string(n - 1);
        std::error_code ec;
        if (auto made = parent.makeSubfolder(candidate, ec)) {
          m_attachmentRoot = std::move(*made);
        } else if (ec != std::errc::file_exists) {
          return fail("Cannot create the attachment folder " + (destination.parent_path() / candidate).string() + ": " +
                      ec.message());
        }
      }
      if (!m_attachmentRoot.isOpen()) return fail("No free name for the attachment folder");
      m_summary.attachmentFolder = m_attachmentRoot.path();
    }
    return openPart();
  }

  // The next target part.  Names are taken by exclusive creation: the
  // factory refuses a path that exists and the next number is tried.
  bool openPart() {
    const SaveTarget type = options().target;
    while (m_nextNumber < outputs::kMaxUniqueAttempts) {
      const auto path = numberedPstPath(options().destination, m_nextNumber++);
      try {
        m_target = m_targets.create(path, options());
      } catch (const TargetRefused& ex) {
        return fail(ex.what());
      } catch (const std::exception& ex) {
        if (m_remote) {
          m_reports.logRow(ex.what());
          fail(signInFailureText(type));
          m_summary.error = signInFailureText(type) + "\n" + ex.what();
        } else {
          fail(std::string("Error in creating the PST file: ") + ex.what());
        }
        return false;
      }
      if (m_remote && !m_target) return fail(signInFailureText(type));
      if (m_target) {
        m_summary.parts.push_back({m_target->path(), 0});
        m_itemsInPart = 0;
        m_mapped.clear();
        m_reports.logRow("Target: " + m_target->path().string());
        return true;
      }
    }
    return fail("No free name for the PST file " + options().destination.string());
  }

  // A write or close the target refused ends the save as failed; the first
  // reason is the one reported.
  void failSave(const std::string& text) {
    m_reports.logRow(text);
    if (m_summary.error.empty()) m_summary.error = text;
    m_ok = false;
  }

  void closePart() {
    if (!m_target) return;
    if (m_removeEmpty) m_summary.foldersRemoved += removeEmptyFolders(*m_target, e_.m_cancel, m_reports.sink());
    try {
      // A run that was stopped or failed part way: an existing store gives
      // back all it took (see TargetStore::abandon).
      if (m_stopped || !m_ok)
        m_target->abandon(m_summary.error.empty() ? std::string("the save was stopped") : m_summary.error);
      else
        m_target->close();
      const std::uint64_t size = m_target->committedSize();
      for (auto& part : m_summary.parts)
        if (part.path == m_target->path()) part.size = size;
      m_reports.partFinished(m_target->path().string(), size);
    } catch (const std::exception& ex) {
      // Not a part: it was removed, or is not known to be complete.  The
      // items it took are not saved.
      const auto path = m_target->path();
      auto& parts = m_summary.parts;
      parts.erase(std::remove_if(parts.begin(), parts.end(), [&](const SavedPart& p) { return p.path == path; }),
                  parts.end());
      m_summary.written -= std::min<std::uint64_t>(m_summary.written, m_itemsInPart);
      m_summary.failed += m_itemsInPart;
      const std::string firstError = m_summary.error;
      failSave(std::string("Error in closing ") + path.string() + ": " + ex.what());
      std::error_code ec;
      // The reason the result gives is the first; what became of the file
      // goes with it.
      const auto* targetError = dynamic_cast<const TargetError*>(&ex);
      m_summary.targetUnchanged = m_target->leftAsItWas();
      if (!firstError.empty()) {
        if (targetError && !targetError->fileState().empty())
          m_summary.error += "; " + targetError->fileState();
        else if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
          m_summary.error += "; the unfinished file " + path.string() + " was removed";
      }
    }
    m_target.reset();
  }

  // The target folder of a source folder, made with its missing ancestors.
  // Folders outside the IPM subtree (root, search root, views ...) have none.
  std::optional<TargetFolderId> targetFolder(std::uint64_t sourceId) {
    const auto& folders = e_.m_folders;
    const auto& special = e_.m_special;
    std::vector<std::uint64_t> chain;
    std::optional<TargetFolderId> base;
    std::uint64_t at = sourceId;
    for (std::size_t guard = 0; guard <= folders.entries().size() + 2; ++guard) {
      if (auto it = m_mapped.find(at); it != m_mapped.end()) {
        base = it->second;
        break;
      }
      if (special.ipmSubtree && at == *special.ipmSubtree) {
        base = m_target->ipmRoot();
        m_mapped[at] = *base;
        break;
      }
      if (special.deletedItems && at == *special.deletedItems) {  // onto the target's own
        base = m_target->deletedItems();
        m_mapped[at] = *base;
        break;
      }
      if (at == kLostFoundId) {  // Lost&Found goes to the top of the target
        chain.push_back(at);
        base = m_target->ipmRoot();
        break;
      }
      const auto* entry = folders.find(at);
      if (!entry) return std::nullopt;
      const bool parentIsIpm = special.ipmSubtree && entry->parentId == *special.ipmSubtree;
      if (entry->parentId == 0 || entry->parentId == at || (!parentIsIpm && !folders.find(entry->parentId))) {
        if (special.ipmSubtree) return std::nullopt;  // outside the user's folders
        // No IPM subtree known: the outermost folder stands for the root.
        base = m_target->ipmRoot();
        m_mapped[at] = *base;
        break;
      }
      chain.push_back(at);
      at = entry->parentId;
    }
    if (!base) return std::nullopt;  // the parent links loop
    TargetFolderId current = *base;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const auto* entry = folders.find(*it);
      // The class as stored ("IPF.Configuration" stays itself), else one for the items.
      const std::string_view cls =
          entry->containerClass.empty() ? containerClassFor(entry->classCode) : std::string_view(entry->containerClass);
      try {
        current = m_target->createFolder(current, entry->name, isLostFoundId(*it) ? "IPF.Note" : cls);
        if (!entry->comment.empty()) m_target->setFolderComment(current, entry->comment);
      } catch (const std::exception& ex) {
        settleAhead(true);
        m_reports.logRow("Cannot create folder " + entry->name + ": " + ex.what());
        // A disk that refused takes no later folder or item either.
        if (isStorageFailure(ex)) failSave(ex.what());
        return std::nullopt;
      }
      m_mapped[*it] = current;
      ++m_summary.foldersCreated;
    }
    return current;
  }

  bool halted() const override { return !m_ok; }
  std::optional<StoredCopy> storedCopy() const override {
    // A compacting save packs or extracts attachments instead.
    if (options().compacting() || !m_target) return std::nullopt;
    const mailstore::pst::PstStore* store = m_target->pstStore();
    if (!store || !store->copiedEncoding()) return std::nullopt;
    return StoredCopy{store->layout().kind, *store->copiedEncoding(), mailstore::pst::kMaxHeapItem};
  }
  void folderMet(const NodeRecord& node, const ItemRecord&) override {
    const std::uint64_t id = listedId(node.nid);
    if (!m_ok || !m_target || !e_.m_folders.find(id) || !e_.folderChecked(id)) return;
    settleAhead(true);
    targetFolder(id);
  }

  // The class writers prepare what they can on the read-ahead threads.
  Prepare prepareAhead() const override {
    return [this](const ItemRecord& record) -> std::unique_ptr<PreparedItem> {
      const ItemWriter* writer = m_writers.forClass(record.classCode);
      return writer ? writer->prepare(record, options()) : nullptr;
    };
  }

  void saveItem(const NodeRecord& node, const ItemRecord& record, const Placement& at,
                const PreparedItem* prepared) override {
    const std::string subject = subjectOf(record);
    if (m_filterItems && !writers::passesSplitFilter(record, options().split)) {
      ++m_summary.filtered;
      return;
    }
    ItemWriter* writer = m_writers.forClass(record.classCode);
    if (options().split.bySize() && m_itemsInPart > 0) {
      const std::uint64_t need = writer ? std::max<std::uint64_t>(writer->sizeEstimate(record), 1) : 0;
      if (m_target->committedSizeWith(need) > *options().split.maxPartBytes) {
        closePart();
        if (!m_ok || !openPart()) {
          m_ok = false;
          return;
        }
      }
    }
    auto folder = targetFolder(at.folderId);
    ItemSavedReport report{node.nid.value(), at.folderId, record.classCode, subject, false};
    if (!folder) {
      ++m_summary.filtered;  // internal folder of the source
      return;
    }
    if (!writer && m_writers.leftOutReason) {
      settleAhead(true);
      leaveOut(node, at, report, m_writers.leftOutReason);
      return;
    }
    if (!writer) {
      settleAhead(true);
      ++m_summary.skipped;
      const std::string why = "no writer for " + std::string(store::itemClassName(record.classCode));
      m_reports.logRow("Skipped (" + why + "): " + subject);
      passOver(node, report, "skipped", why);
      return;
    }
    WriteResult result = WriteOutcome::Failed;
    m_replacedBefore = m_target->charactersReplaced();
    try {
      outputs::OutputDir attachmentFolder;
      if (m_attachmentRoot.isOpen()) {
        // The folder's names below the IPM subtree, like the target's.
        auto path = e_.m_folders.namePath(at.folderId);
        if (e_.m_special.ipmSubtree && !at.inLostFound) {
          const std::size_t above = e_.m_folders.namePath(*e_.m_special.ipmSubtree).size();
          path.erase(path.begin(), path.begin() + std::min(above, path.size()));
        }
        attachmentFolder = outputs::createOutputDirectories(m_attachmentRoot, path);
      }
      result = writer->write({*m_target, *folder, options(), attachmentFolder, prepared}, record);
    } catch (const std::exception& ex) {
      settleAhead(true);
      m_reports.logRow(std::string("Failed: ") + subject + ": " + ex.what());
      result = {WriteOutcome::Failed, ex.what()};
      if (isStorageFailure(ex)) failSave(ex.what());
    } catch (...) {
      settleAhead(true);
      m_reports.logRow(std::string("Failed: ") + subject + ": " + kUnknownError);
      result = {WriteOutcome::Failed, kUnknownError};
    }
    if (result.outcome == WriteOutcome::Pending) {
      m_ahead.push_back({node.nid, report, record.damage});
      settleAhead(false);
      return;
    }
    settleAhead(true);
    for (const std::string& note : m_target->takeNotes()) m_reports.logRow(note);
    settle(node, record, result, report, "Failed: " + subject);
  }

  void settleAhead(bool all) override {
    if (m_ahead.empty()) return;
    MailboxAppender* mailbox = m_target ? m_target->mailbox() : nullptr;
    std::vector<MailboxAppender::Settled> settled;
    if (mailbox) settled = mailbox->takeSettled(all);
    // A target gone without its answers: what it took is not known stored.
    if (!mailbox && all) settled.resize(m_ahead.size(), {"the mailbox closed before it answered", {}});
    for (auto& done : settled) {
      if (m_ahead.empty()) break;
      Ahead item = std::move(m_ahead.front());
      m_ahead.pop_front();
      const std::string& subject = item.report.subject;
      WriteResult result = WriteOutcome::Written;
      if (!done.error.empty()) {
        m_reports.logRow("Failed: " + subject + ": " + done.error);
        result = {WriteOutcome::Failed, done.error};
      }
      for (const std::string& note : done.notes) m_reports.logRow(note);
      m_replacedBefore = m_target ? m_target->charactersReplaced() : 0;
      settle(
          item.nid,
          [&] {
            if (!item.damage.any()) return false;
            e_.reportDamage(item.nid, subject, item.damage);
            return true;
          },
          result, item.report, "Failed: " + subject);
    }
  }

  void written(const std::string& subject) override {
    ++m_itemsInPart;
    if (const auto replaced = m_target->charactersReplaced() - m_replacedBefore)
      m_reports.logRow("Characters outside code page " + std::to_string(options().ansiCodePage) + " written as '?' (" +
                       std::to_string(replaced) + "): " + subject);
  }

  void close() override {
    settleAhead(true);
    closePart();
  }

  bool conclude() override {
    // A mailbox save that lost items did not succeed.
    if (m_remote && m_summary.failed > 0) m_saveOk = false;
    return m_ok && m_saveOk;
  }

  TargetFactory& m_targets;
  const ItemWriters& m_writers;
  // Mailboxes and existing stores: one target, made (signed in, opened) by
  // the factory; `destination` names it only for an existing store.
  const bool m_remote = isRemoteTarget(options().target);
  // Filtered and split saves make every folder they meet and drop those
  // that took no item; a plain save keeps the source's empty folders.
  const bool m_removeEmpty = options().split.filters() || options().split.bySize();
  const bool m_filterItems = options().split.filters();
  outputs::OutputDir m_attachmentRoot;
  unsigned m_nextNumber = 0;
  std::unique_ptr<TargetStore> m_target;
  std::size_t m_itemsInPart = 0;
  std::unordered_map<std::uint64_t, TargetFolderId> m_mapped;  // source folder id -> target folder
  // Items handed to the mailbox ahead of its answers, oldest first.
  struct Ahead {
    NodeId nid;
    ItemSavedReport report;
    store::ItemDamage damage;
  };
  std::deque<Ahead> m_ahead;
  bool m_ok = true;
  std::uint64_t m_replacedBefore = 0;
};

SaveSummary ConversionEngine::runPstSave(TargetFactory& targets, const ItemWriters& writers) {
  return PstSaveRun(*this, targets, writers).run();
}

}  // namespace qm::convert
