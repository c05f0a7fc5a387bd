// The main window's models: the folder tree (structure, names, pictures, the
// check rule) and the per-folder collections a scan fills.
#include <QAbstractItemModelTester>
#include <QFont>
#include <QtTest>

#include "ui/models/folder_tree_model.h"
#include "ui/models/scan_model.h"

using namespace qm::ui;
using qm::jobs::ItemRow;
using qm::jobs::ScanFolder;
using qm::preview::ListedRecord;
using qm::store::ItemClassCode;

Q_DECLARE_METATYPE(Qt::CheckState)

namespace {

constexpr std::uint64_t kIpm = 0x8022;

ScanFolder folder(std::uint64_t id, std::uint64_t parent, std::string name, ItemClassCode cls = ItemClassCode::Mail,
                  bool lostFound = false) {
  return ScanFolder{id, parent, std::move(name), cls, lostFound};
}

ItemRow row(std::uint64_t node, std::uint64_t folderId, ItemClassCode cls, std::string subject = "s") {
  ItemRow r;
  r.nodeId = node;
  r.folderId = folderId;
  r.readable = true;
  r.classCode = cls;
  r.subject = std::move(subject);
  return r;
}

// The record a scan lists beside a row: details of the row's class, and a
// summary for the classes that have one.
ListedRecord recordOf(const ItemRow& r, std::string summary = " Subject : s\r\n") {
  ListedRecord out;
  out.item = {r.nodeId, r.folderId, r.inLostFound};
  out.classCode = r.classCode;
  out.logSubject = r.subject;
  switch (r.classCode) {
    case ItemClassCode::Appointment:
      out.details = qm::preview::CalendarEntry{r.subject, {}, {}, {}};
      break;
    case ItemClassCode::Contact:
    case ItemClassCode::DistList:
      out.details = qm::preview::ContactCard{};
      break;
    case ItemClassCode::Task:
    case ItemClassCode::Journal: {
      qm::preview::TaskJournalEntry entry;
      entry.subject = r.subject;
      out.details = entry;
      break;
    }
    case ItemClassCode::StickyNote: {
      qm::preview::NoteEntry note;
      note.subject = r.subject;
      out.details = note;
      break;
    }
    default:
      summary.clear();
      break;
  }
  out.summary = std::move(summary);
  return out;
}

const ScanFolderEntry* place(ScanModel& model, const ItemRow& r) { return model.place(r, recordOf(r)); }

// Root
//   Top (0x8022)
//     A (1)
//       A1 (11)
//       A2 (12)
//     B (2)
void buildSmallTree(FolderTreeModel& model) {
  model.reset(QStringLiteral("/data/mail.ost"), kIpm);
  model.addFolder(folder(kIpm, 0, "Top"));
  model.addFolder(folder(2, kIpm, "B"));
  model.addFolder(folder(1, kIpm, "A"));
  model.addFolder(folder(11, 1, "A1"));
  model.addFolder(folder(12, 1, "A2"));
}

QString texts(const FolderTreeModel& model, const QModelIndex& parent) {
  QStringList out;
  for (int r = 0; r < model.rowCount(parent); ++r) out << model.index(r, 0, parent).data().toString();
  return out.join(u',');
}

}  // namespace

class MainWindowModelsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void treeStaysConsistentWhileFilled() {
    FolderTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    buildSmallTree(model);
    model.addFolder(folder(3, 77, "orphan parent"));  // parent unknown: under the root
    model.setCount(11, 4);
    model.setInteractive(true);
    model.toggle(model.indexOf(1));
    model.reset(QStringLiteral("/other.pst"), std::nullopt);
    model.addFolder(folder(9, 0, "x"));
  }

  void treeShapeNamesAndOrder() {
    FolderTreeModel model;
    buildSmallTree(model);
    model.addFolder(folder(3, 77, "orphan parent"));
    const QModelIndex root = model.rootIndex();
    QCOMPARE(root.data().toString(), QStringLiteral("/data/mail.ost"));
    QVERIFY(root.data(Qt::FontRole).value<QFont>().bold());
    QCOMPARE(texts(model, root), QStringLiteral("orphan parent,Top"));
    QCOMPARE(texts(model, model.indexOf(kIpm)), QStringLiteral("A,B"));
    QCOMPARE(model.indexOf(11).parent(), model.indexOf(1));
    // A folder met again is not added twice.
    model.addFolder(folder(1, kIpm, "A"));
    QCOMPARE(model.rowCount(model.indexOf(kIpm)), 2);

    // Counts: "name (n)" in bold, once items arrived; a long name stays whole.
    const std::string longName(300, 'n');
    model.addFolder(folder(20, kIpm, longName + "\xc3\xa4"));
    QVERIFY(!model.indexOf(20).data(Qt::FontRole).value<QFont>().bold());
    model.setCount(20, 1234);
    QCOMPARE(model.indexOf(20).data().toString(), QString::fromStdString(longName) + QStringLiteral("\u00e4 (1234)"));
    QVERIFY(model.indexOf(20).data(Qt::FontRole).value<QFont>().bold());
    QCOMPARE(model.indexOf(20).data(FolderTreeModel::NodeIdRole).value<quint64>(), quint64{20});
    QVERIFY(!root.data(FolderTreeModel::NodeIdRole).isValid());
  }

  void specialPicturesOnlyDirectlyBelowTheTop_data() {
    QTest::addColumn<int>("parent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("cls");
    QTest::addColumn<bool>("lostFound");
    QTest::addColumn<int>("expected");
    const int mail = int(ItemClassCode::Mail);
    QTest::newRow("Inbox below the top") << int(kIpm) << "Inbox" << mail << false << int(FolderIcon::Inbox);
    QTest::newRow("Sent Items below the top")
        << int(kIpm) << "Sent Items" << mail << false << int(FolderIcon::SentItems);
    QTest::newRow("lower-case inbox") << int(kIpm) << "inbox" << mail << false << int(FolderIcon::Folder);
    QTest::newRow("Inbox deeper down") << 1 << "Inbox" << mail << false << int(FolderIcon::Folder);
    QTest::newRow("calendar class wins") << int(kIpm) << "Inbox" << int(ItemClassCode::Appointment) << false
                                         << int(FolderIcon::Calendar);
    QTest::newRow("tasks folder") << 1 << "Things" << int(ItemClassCode::Task) << false << int(FolderIcon::Tasks);
    QTest::newRow("Lost&Found by flag") << 0 << "Recovered" << mail << true << int(FolderIcon::LostFound);
    QTest::newRow("named Lost&Found, no flag") << 1 << "Lost&Found" << mail << false << int(FolderIcon::Folder);
  }
  void specialPicturesOnlyDirectlyBelowTheTop() {
    QFETCH(int, parent);
    QFETCH(QString, name);
    QFETCH(int, cls);
    QFETCH(bool, lostFound);
    QFETCH(int, expected);
    FolderTreeModel model;
    model.reset(QStringLiteral("/s.ost"), kIpm);
    model.addFolder(folder(kIpm, 0, "Top"));
    model.addFolder(folder(1, kIpm, "Mine"));
    model.addFolder(folder(50, std::uint64_t(parent), name.toStdString(), ItemClassCode(cls), lostFound));
    QCOMPARE(model.indexOf(50).data(FolderTreeModel::IconKindRole).toInt(), expected);
  }

  void secondInboxGetsThePlainPicture() {
    FolderTreeModel model;
    model.reset(QStringLiteral("/s.ost"), kIpm);
    model.addFolder(folder(kIpm, 0, "Top"));
    model.addFolder(folder(40, kIpm, "Inbox"));
    model.addFolder(folder(41, kIpm, "Inbox"));
    QCOMPARE(model.indexOf(40).data(FolderTreeModel::IconKindRole).toInt(), int(FolderIcon::Inbox));
    QCOMPARE(model.indexOf(41).data(FolderTreeModel::IconKindRole).toInt(), int(FolderIcon::Folder));
    // A new scan hands the pictures out again.
    model.reset(QStringLiteral("/s.ost"), kIpm);
    model.addFolder(folder(kIpm, 0, "Top"));
    model.addFolder(folder(41, kIpm, "Inbox"));
    QCOMPARE(model.indexOf(41).data(FolderTreeModel::IconKindRole).toInt(), int(FolderIcon::Inbox));
  }

  // Each row: the folders clicked in turn (0 = the root), then the states
  // of root, Top, A, A1, A2, B.
  void checkRule_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QString>("states");  // U unchecked, C checked, P partly
    QTest::newRow("nothing clicked") << QList<int>{} << "CCCCCC";
    QTest::newRow("one leaf off") << QList<int>{11} << "PPPUCC";
    QTest::newRow("both leaves off") << QList<int>{11, 12} << "PPUUUC";
    QTest::newRow("last unchecked child back on") << QList<int>{11, 11} << "CCCCCC";
    QTest::newRow("partly checked becomes unchecked") << QList<int>{11, 1} << "PPUUUC";
    QTest::newRow("everything off below the top") << QList<int>{2, 1} << "UUUUUU";
    QTest::newRow("parent on again: descendants follow") << QList<int>{1, 1} << "CCCCCC";
    QTest::newRow("root off") << QList<int>{0} << "UUUUUU";
    QTest::newRow("partly checked root") << QList<int>{12, 0} << "UUUUUU";
  }
  void checkRule() {
    QFETCH(QList<int>, clicks);
    QFETCH(QString, states);
    FolderTreeModel model;
    buildSmallTree(model);
    model.setInteractive(true);
    for (int id : clicks) {
      const QModelIndex at = id == 0 ? model.rootIndex() : model.indexOf(std::uint64_t(id));
      // The view asks for "checked" or "unchecked"; the rule decides.
      QVERIFY(model.setData(at, Qt::Checked, Qt::CheckStateRole));
    }
    QString got;
    for (const QModelIndex& i : {model.rootIndex(), model.indexOf(kIpm), model.indexOf(1), model.indexOf(11),
                                 model.indexOf(12), model.indexOf(2)}) {
      const auto state = Qt::CheckState(i.data(Qt::CheckStateRole).toInt());
      got += state == Qt::Checked ? u'C' : state == Qt::PartiallyChecked ? u'P' : u'U';
    }
    QCOMPARE(got, states);
  }

  void checksIgnoredUntilInteractiveAndWithoutFolders() {
    FolderTreeModel model;
    buildSmallTree(model);
    QVERIFY(!model.setData(model.indexOf(11), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(model.checkState(model.indexOf(11)), Qt::Checked);
    // Only the root: a click changes nothing, not even the root.
    model.reset(QStringLiteral("/empty.ost"));
    model.setInteractive(true);
    QVERIFY(!model.setData(model.rootIndex(), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(model.checkState(model.rootIndex()), Qt::Checked);
  }

  void snapshotAndToggleOfTheRoot() {
    FolderTreeModel model;
    buildSmallTree(model);
    QVERIFY(model.checkSnapshot().empty());  // the whole store
    model.toggle(model.indexOf(11));         // a save's snapshot is taken without the guard
    const auto snapshot = model.checkSnapshot();
    using qm::convert::CheckState;
    QCOMPARE(snapshot.size(), std::size_t{5});
    QVERIFY(snapshot.at(11) == CheckState::Unchecked);
    QVERIFY(snapshot.at(1) == CheckState::Partial);
    QVERIFY(snapshot.at(2) == CheckState::Checked);
    // After a save the root toggles: partly checked -> all unchecked -> all checked.
    model.toggle(model.rootIndex());
    QCOMPARE(model.checkState(model.indexOf(2)), Qt::Unchecked);
    model.toggle(model.rootIndex());
    QCOMPARE(model.checkState(model.indexOf(11)), Qt::Checked);
    QVERIFY(model.checkSnapshot().empty());
    // A folder added under an unchecked parent (during a new scan) keeps its
    // parents' states true to their children.
    model.toggle(model.indexOf(2));
    model.addFolder(folder(21, 2, "B1"));
    QCOMPARE(model.checkState(model.indexOf(2)), Qt::Checked);
  }

  // The store's root folder has no name (every store made by Outlook and
  // by us): the file's row stands for it, its folders sit right below.
  void theStoresRootFolderIsTheFilesRow() {
    FolderTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.reset(QStringLiteral("/data/made.pst"), kIpm);
    QCOMPARE(model.addFolder(folder(0x122, 0, "")), model.rootIndex());
    model.addFolder(folder(kIpm, 0x122, "Top of Personal Folders"));
    model.addFolder(folder(0x8042, 0x122, "Search Root"));
    model.addFolder(folder(1, kIpm, "Inbox"));
    const QModelIndex root = model.rootIndex();
    QCOMPARE(texts(model, root), QStringLiteral("Search Root,Top of Personal Folders"));
    QCOMPARE(model.indexOf(0x122), root);
    QVERIFY(!model.folderIdOf(root));
    model.setCount(0x122, 2);
    QCOMPARE(root.data().toString(), QStringLiteral("/data/made.pst"));
    // A save of some folders takes the root folder with the file's row.
    model.toggle(model.indexOf(0x8042));
    const auto snapshot = model.checkSnapshot();
    QVERIFY(snapshot.at(0x122) == qm::convert::CheckState::Partial);
    QVERIFY(snapshot.at(0x8042) == qm::convert::CheckState::Unchecked);
    QVERIFY(snapshot.at(1) == qm::convert::CheckState::Checked);
    // A nameless folder further down keeps its row.
    model.addFolder(folder(2, kIpm, ""));
    QCOMPARE(model.rowCount(model.indexOf(kIpm)), 2);
  }

  // --- Collections --------------------------------------------------------

  void listTextKeepsWholeCharacters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const QString a250(250, u'a');
    const QString u250(250, QChar(0x00e4));
    QTest::newRow("250 stays") << a250 << a250;
    QTest::newRow("251 keeps 249") << a250 + u'b' << QString(249, u'a');
    QTest::newRow("two-byte characters, 250 stays") << u250 << u250;
    QTest::newRow("two-byte characters, 300 keeps 249")
        << u250 + QString(50, QChar(0x00e4)) << QString(249, QChar(0x00e4));
    QTest::newRow("four-byte character at the cut")
        << QString(248, u'a') + QStringLiteral("\U0001F600xyz") << QString(248, u'a') + QStringLiteral("\U0001F600");
    QTest::newRow("empty") << QString() << QString();
  }
  void listTextKeepsWholeCharacters() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(ScanModel::listText(text.toStdString())), expected);
  }

  // Where each listed item goes.  Folders: Inbox (10, mail), Inbox (11, a
  // second one), inbox (12), Calendar (20), Contacts (30), Tasks (40),
  // Lost&Found (5) with a subfolder (6).
  void placement_data() {
    QTest::addColumn<quint64>("folderId");
    QTest::addColumn<int>("cls");
    QTest::addColumn<quint64>("placedIn");  // 0: nowhere
    QTest::addColumn<bool>("asRow");        // a list row (else a typed item)
    QTest::newRow("mail in a mail folder") << quint64(10) << int(ItemClassCode::Mail) << quint64(10) << true;
    QTest::newRow("appointment in a calendar")
        << quint64(20) << int(ItemClassCode::Appointment) << quint64(20) << false;
    QTest::newRow("mail in a calendar") << quint64(20) << int(ItemClassCode::Mail) << quint64(20) << true;
    QTest::newRow("appointment in contacts") << quint64(30) << int(ItemClassCode::Appointment) << quint64(30) << true;
    QTest::newRow("distribution list in contacts")
        << quint64(30) << int(ItemClassCode::DistList) << quint64(30) << false;
    QTest::newRow("task in a mail folder") << quint64(10) << int(ItemClassCode::Task) << quint64(10) << true;
    QTest::newRow("unknown folder: Lost&Found") << quint64(999) << int(ItemClassCode::Mail) << quint64(5) << true;
    QTest::newRow("orphan in a subfolder") << quint64(6) << int(ItemClassCode::StickyNote) << quint64(6) << true;
  }
  void placement() {
    QFETCH(quint64, folderId);
    QFETCH(int, cls);
    QFETCH(quint64, placedIn);
    QFETCH(bool, asRow);
    ScanModel model;
    model.addFolder(folder(10, 1, "Inbox"));
    model.addFolder(folder(20, 1, "Calendar", ItemClassCode::Appointment));
    model.addFolder(folder(30, 1, "Contacts", ItemClassCode::Contact));
    model.addFolder(folder(5, 0, "Lost&Found", ItemClassCode::Mail, true));
    model.addFolder(folder(6, 5, "Lost&Found_6", ItemClassCode::Task, true));
    const ScanFolderEntry* got = place(model, row(100, folderId, ItemClassCode(cls)));
    QVERIFY(got);
    QCOMPARE(quint64(got->id), placedIn);
    QCOMPARE(got->count, std::uint64_t{1});
    QCOMPARE(got->rows.size(), asRow ? std::size_t{1} : std::size_t{0});
    QCOMPARE(got->records.size(), asRow ? std::size_t{0} : std::size_t{1});
    if (asRow)
      QCOMPARE(got->rows.front().nodeId, std::uint64_t{100});
    else
      QCOMPARE(got->records.front().item.nodeId, std::uint64_t{100});
  }

  void placementWithoutLostFoundAndInboxChoice() {
    ScanModel model;
    model.addFolder(folder(12, 1, "inbox"));
    model.addFolder(folder(10, 1, "Inbox"));
    model.addFolder(folder(11, 1, "Inbox"));
    // No Lost&Found: an item of an unknown folder is placed nowhere.
    QVERIFY(!place(model, row(1, 999, ItemClassCode::Mail)));
    // A non-mail row in the first "Inbox" does not make it the Inbox; the
    // first that gets a mail does; different capitals never.
    place(model, row(2, 12, ItemClassCode::Mail));
    place(model, row(3, 10, ItemClassCode::Task, ""));
    QVERIFY(!model.inboxFolder());
    place(model, row(4, 11, ItemClassCode::Mail));
    place(model, row(5, 10, ItemClassCode::Mail));
    QCOMPARE(model.inboxFolder(), std::optional<std::uint64_t>(11));
    // The untitled task's row is titled by its kind; long texts are cut.
    QCOMPARE(model.folder(10)->rows.front().subject, std::string("Tasks"));
    ItemRow longOne = row(6, 10, ItemClassCode::Mail, std::string(300, 's'));
    longOne.from = std::string(251, 'f');
    longOne.to = std::string(250, 't');
    place(model, longOne);
    const ItemRow& kept = model.folder(10)->rows.back();
    QCOMPARE(kept.subject.size(), std::size_t{249});
    QCOMPARE(kept.from.size(), std::size_t{249});
    QCOMPARE(kept.to.size(), std::size_t{250});
    // Names stay whole.
    model.addFolder(folder(13, 1, std::string(300, 'x')));
    QCOMPARE(model.folder(13)->name.size(), std::size_t{300});
    QCOMPARE(model.foldersOfKind(FolderKind::Mail).size(), std::size_t{4});
  }

  // Typed folders keep the listed records; tasks and journal entries only
  // with a summary.  Rows of other classes keep their summary and title.
  void typedRecordsAndRowSummaries() {
    ScanModel model;
    model.addFolder(folder(10, 1, "Inbox"));
    model.addFolder(folder(40, 1, "Tasks", ItemClassCode::Task));
    model.addFolder(folder(50, 1, "Journal", ItemClassCode::Journal));
    model.addFolder(folder(60, 1, "Notes", ItemClassCode::StickyNote));
    QVERIFY(model.place(row(1, 40, ItemClassCode::Task), recordOf(row(1, 40, ItemClassCode::Task))));
    QVERIFY(!model.place(row(2, 40, ItemClassCode::Task), recordOf(row(2, 40, ItemClassCode::Task), "")));
    QVERIFY(!model.place(row(3, 50, ItemClassCode::Journal), recordOf(row(3, 50, ItemClassCode::Journal), "")));
    // A note keeps its record even without text.
    QVERIFY(model.place(row(4, 60, ItemClassCode::StickyNote), recordOf(row(4, 60, ItemClassCode::StickyNote), "")));
    QCOMPARE(model.folder(40)->count, std::uint64_t{1});
    QCOMPARE(model.folder(40)->records.front().item.nodeId, std::uint64_t{1});
    QCOMPARE(model.folder(50)->count, std::uint64_t{0});
    QCOMPARE(model.folder(60)->records.size(), std::size_t{1});

    // A contact in a mail folder: titled by its card, its summary kept for the reading pane.
    const ItemRow contact = row(7, 10, ItemClassCode::Contact, "");
    ListedRecord listed = recordOf(contact, " Full Name : Ann Lee\r\n");
    std::get<qm::preview::ContactCard>(listed.details).title = "Ann";
    QVERIFY(model.place(contact, listed));
    QCOMPARE(model.folder(10)->rows.back().subject, std::string("Ann"));
    QCOMPARE(model.rowSummary(7), std::string(" Full Name : Ann Lee\r\n"));
    QCOMPARE(model.rowSummary(1), std::string());

    // Find Message's rows: every row the mail lists show (the contact above
    // among them, as the list titles it); a copy handed out stays as it was.
    QCOMPARE(model.mailSnapshot()->back().nodeId, std::uint64_t{7});
    QCOMPARE(model.mailSnapshot()->back().subject, QStringLiteral("Ann"));
    QVERIFY(!model.mailSnapshot()->back().isMail);
    const std::size_t shown = model.mailSnapshot()->size();
    place(model, row(8, 10, ItemClassCode::Mail, "first"));
    const qm::app::MailSnapshot before = model.mailSnapshot();
    place(model, row(9, 10, ItemClassCode::Mail, "second"));
    QCOMPARE(before->size(), shown + 1);
    QCOMPARE(before->back().subject, QStringLiteral("first"));
    QCOMPARE(before->back().folderName, QStringLiteral("Inbox"));
    QVERIFY(before->back().isMail);
    QCOMPARE(model.mailSnapshot()->size(), shown + 2);
    QCOMPARE(model.mailSnapshot()->back().nodeId, std::uint64_t{9});

    model.clear();
    QCOMPARE(model.rowSummary(7), std::string());
    QVERIFY(model.mailSnapshot()->empty());
  }
};

QTEST_MAIN(MainWindowModelsTest)
#include "main_window_models_test.moc"
