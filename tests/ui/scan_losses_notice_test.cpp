// The window's notice after a scan that could not read everything: a store
// made by qmtool, damaged here so that two mails lose their subnode trees
// (read only in part) and one its property block (lost), tells the user
// both counts and where the log names them.  An intact store raises no
// such notice.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "app/application.h"
#include "jobs/store_session.h"
#include "store/messaging/opened_store.h"
#include "support/qt_fixtures.h"
#include "support/window_harness.h"
#include "ui/frame/main_window.h"
#include "ui/frame/window_parts.h"

using namespace qm;
using namespace qm::ui;
namespace {

// Zeroes `count` mails' subnode blocks and, of a further mail, the block of
// its properties: each block whole, with its trailer, so the sweep finds no
// copy of it ([MS-PST] 2.2.2.8: data, padding to 64 bytes, 16-byte trailer).
bool damage(const std::filesystem::path& path, int partial) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto zero = [&](const store::BlockRef& b) {
    const std::size_t span = (b.size + 16 + 63) / 64 * 64;
    if (b.offset.value() + span > bytes.size()) return false;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(b.offset.value()), span, '\0');
    return true;
  };
  {
    store::StoreOpenOptions options;
    options.builder = store::IndexBuilder::BTree;
    store::StoreOpenError error{};
    const auto s = store::openStore(path, options, error);
    if (!s) return false;
    int zeroed = 0;
    bool lost = false;
    for (const auto& node : s->index->nodeTree().nodes) {
      if (node.nid.type() != store::disk::NidType::NormalMessage || !node.data || !node.subnodes) continue;
      const auto record = s->messages->read(node);
      if (!record || record->recipients.empty() || !record->envelope) continue;
      if (zeroed < partial) {
        if (!zero(*node.subnodes)) return false;
        ++zeroed;
      } else if (!lost) {
        if (!zero(*node.data)) return false;
        lost = true;
      }
    }
    if (zeroed < partial || !lost) return false;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return true;
}

// The notices the window raised after the scan of `path` that speak of
// items not read in full.
QStringList lossNotices(const std::filesystem::path& path) {
  test::StartedApp running;
  if (!running.start()) return {QStringLiteral("the application did not start")};
  auto& [dir, messages, app] = running;
  MainWindow window(app, messages);
  WindowParts parts(app, messages, window);
  test::OpeningSourceDialogs dialogs;
  dialogs.path = path;
  window.setSourceDialogs(&dialogs);
  window.show();
  QSignalSpy finished(&window, &MainWindow::scanFinished);
  window.selectMailbox();
  if (!finished.wait(120000)) return {QStringLiteral("the scan did not finish")};
  QStringList out;
  for (const auto& m : messages.asked)
    if (m.text.find("could be read in full") != std::string::npos) out << QString::fromStdString(m.text);
  return out;
}

}  // namespace

class ScanLossesNoticeTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void aDamagedStoreSaysHowManyItemsWereReadInPartOrLost() {
    QTemporaryDir dir;
    const QString made = dir.filePath("made.pst");
    QVERIFY(!test::madeStore(made, {"--encoding", "none", "--items", "40"}).isEmpty());
    QCOMPARE(lossNotices(made.toStdString()), QStringList());

    QVERIFY(damage(made.toStdString(), 2));
    const QStringList notices = lossNotices(made.toStdString());
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.front(), QStringLiteral("Not every item of this file could be read in full:\n"
                                             "\n2 items were read only in part."
                                             "\n1 item could not be read and is lost."
                                             "\n\nThe Log Report (View tab) names each of them."));
  }

  // A store cut in half keeps its header but none of its index pages: the
  // scan lists nothing, and the notice says the file itself is damaged.
  void aStoreCutShortSaysTheFileIsDamaged() {
    QTemporaryDir dir;
    const QString made = dir.filePath("made.pst");
    QVERIFY(!test::madeStore(made, {"--encoding", "none", "--items", "40"}).isEmpty());
    QVERIFY(QFile::resize(made, QFileInfo(made).size() / 2));
    const QStringList notices = lossNotices(made.toStdString());
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.front(), QStringLiteral("Not every item of this file could be read in full:\n"
                                             "\n1 loss concerns the file as a whole."
                                             "\n\nThe Log Report (View tab) names each of them."));
  }

  // One of each: the singular texts.
  void oneOfEachIsSaidInTheSingular() {
    QTemporaryDir dir;
    const QString made = dir.filePath("made.pst");
    QVERIFY(!test::madeStore(made, {"--encoding", "none", "--items", "40"}).isEmpty());
    QVERIFY(damage(made.toStdString(), 1));
    const QStringList notices = lossNotices(made.toStdString());
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.front().contains(
                 QStringLiteral("\n1 item was read only in part.\n1 item could not be read and is lost.")),
             qPrintable(notices.front()));
  }
};

QTEST_MAIN(ScanLossesNoticeTest)
#include "scan_losses_notice_test.moc"
