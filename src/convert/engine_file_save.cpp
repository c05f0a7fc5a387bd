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

// A save into files (the file targets) through a file output.
class ConversionEngine::FileSaveRun final : public SaveRun {
 public:
  FileSaveRun(ConversionEngine& engine, FileOutput& output) : SaveRun(engine), m_output(output) {}

 private:
  bool setUp() override {
    // The outputs go into a new dated folder inside the chosen folder; a
    // bare file-system root is never written into.  The destination is
    // opened once and everything below it is made relative to held folders,
    // so a folder swapped for a link while the save runs cannot lead a write
    // elsewhere.
    const std::filesystem::path& destination = options().destination;
    std::error_code ec;
    if (destination.empty() || destination.relative_path().empty() || !std::filesystem::is_directory(destination, ec))
      return fail("The destination must be an existing folder other than the file system's root: " +
                  destination.string());
    try {
      const outputs::OutputDir root = outputs::createUniqueDirectory(
          outputs::OutputDir::open(destination), datedOutputRoot({}, std::time(nullptr)).filename().string());
      m_summary.outputRoot = root.path();
      m_output.start(root);
    } catch (const std::exception& ex) {
      return fail(std::string("Cannot create the output folder: ") + ex.what());
    }
    m_reports.logRow("Output: " + m_summary.outputRoot.string());
    e_.m_folders.clear();
    e_.findSpecialFolders();
    return true;
  }

  // The first failure is the reason the summary gives; one the storage
  // itself reports (full disk, file size limit) ends the save.
  void noteFailure(const std::string& what, bool storage) {
    if (m_firstFailure.empty()) m_firstFailure = what;
    if (!m_storageFailed && storage) {
      m_storageFailed = true;
      m_firstFailure = what;
    }
  }
  void noteFailure(const std::exception& ex) { noteFailure(ex.what(), isStorageFailure(ex)); }

  // Runs one step of the output; what made it fail is noted and returned
  // (empty when it worked).
  template <typename Step>
  std::string failureOf(Step&& step) {
    try {
      step();
      return {};
    } catch (const std::exception& ex) {
      noteFailure(ex);
      return ex.what();
    } catch (...) {
      noteFailure(kUnknownError, false);
      return kUnknownError;
    }
  }

  // A failure of the output itself rather than of one item: counted, logged
  // and listed.
  void outputFailed(const std::string& text) {
    ++m_summary.failed;
    m_reports.logRow(text);
    m_summary.failures.push_back({0, "failed", text});
  }

  // Makes the output folder current; folders whose output could not be made
  // are counted once and not tried again.
  bool openOutput(std::uint64_t folderId, const OutputFolder& folder) {
    if (m_openId == folderId) return true;
    if (m_broken.count(folderId)) return false;
    const std::string why = failureOf([&] { m_output.openFolder(folder); });
    if (!why.empty()) {
      m_openId.reset();
      m_broken.insert(folderId);
      outputFailed("Cannot create the output of folder " + folder.names.back() + ": " + why);
      return false;
    }
    m_openId = folderId;
    if (m_opened.insert(folderId).second) ++m_summary.foldersCreated;
    return true;
  }

  bool halted() const override { return m_storageFailed; }
  // Every checked user folder gets its output, also when it holds nothing.
  void folderMet(const NodeRecord& node, const ItemRecord&) override {
    const std::uint64_t id = listedId(node.nid);
    if (!e_.m_folders.find(id) || !e_.folderChecked(id)) return;
    if (auto folder = e_.outputFolderOf(id, false)) openOutput(id, *folder);
  }

  void saveItem(const NodeRecord& node, const ItemRecord& record, const Placement& at, const PreparedItem*) override {
    const std::string subject = subjectOf(record);
    ItemSavedReport report{node.nid.value(), at.folderId, record.classCode, subject, false};
    const ItemScope scope = m_output.scope(record);
    if (scope == ItemScope::LeaveOut) {
      ++m_summary.filtered;
      return;
    }
    const auto folder = e_.outputFolderOf(at.folderId, true);
    if (!folder) {
      ++m_summary.filtered;  // internal folder of the source
      return;
    }
    if (scope == ItemScope::Skip) {
      leaveOut(node, at, report, m_output.leftOutReason());
      return;
    }
    WriteResult result = WriteOutcome::Failed;
    if (!openOutput(at.folderId, *folder)) {
      result.reason = "no output folder";
    } else {
      std::vector<std::string> libraryMessages;
      try {
        const LibraryLogScope libraryLog(libraryMessages);
        result = m_output.write(record);
      } catch (const std::exception& ex) {
        result = {WriteOutcome::Failed, ex.what()};
        noteFailure(ex);
      } catch (...) {
        result = {WriteOutcome::Failed, kUnknownError};
        noteFailure(kUnknownError, false);
      }
      for (const auto& m : libraryMessages) m_reports.logRow("Library message for \"" + subject + "\": " + m);
    }
    settle(node, record, result, report,
           "Failed: " + subject + (result.reason.empty() ? std::string() : ": " + result.reason));
  }

  void written(const std::string&) override {
    for (const std::string& note : m_output.takeNotes()) m_reports.logRow(note);
  }

  void close() override {
    const std::string why = failureOf([&] { m_output.finish(); });
    if (!why.empty()) outputFailed("Cannot complete the output: " + why);
  }

  bool conclude() override {
    // Items the source could not give are losses, not failed outputs.
    const std::uint64_t failedOutputs = m_summary.failed - std::min(m_summary.failed, m_summary.unreadable);
    if (failedOutputs)
      m_summary.error = failedOutputs == 1
                            ? m_firstFailure
                            : std::to_string(failedOutputs) + " outputs could not be written: " + m_firstFailure;
    return m_saveOk && failedOutputs == 0;
  }

  FileOutput& m_output;
  std::string m_firstFailure;
  bool m_storageFailed = false;
  std::optional<std::uint64_t> m_openId;  // the output folder open now
  std::unordered_set<std::uint64_t> m_opened, m_broken;
};

SaveSummary ConversionEngine::runFileSave(FileOutput& output) { return FileSaveRun(*this, output).run(); }

}  // namespace qm::convert
