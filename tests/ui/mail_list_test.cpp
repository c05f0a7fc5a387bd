// The mail list of a folder: model checks flat and grouped, the search boxes,
// Arrange By and Show in Groups with their setting, the Save as menu on mail
// rows only, and a selection made during a preview handed out afterwards.
#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTreeView>
#include <QtTest>

#include "support/screenshot.h"
#include "ui/views/filter_header.h"
#include "ui/views/mail_list.h"

using namespace qm;
using qm::ui::MailListModel;
using qm::ui::MailListView;

namespace {

// Builds a FileTime from a UTC date and hour through timegm, independent of the local time zone;
// minutes and seconds are zero.
FileTime utc(int year, int month, int day, int hour) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  return *unixSecondsToFileTime(timegm(&t));
}

// Readable row with the fixed recipient "Team" and flags 1; the class defaults to mail.
jobs::ItemRow row(std::uint64_t node, std::string from, std::string subject, FileTime sent,
                  store::ItemClassCode code = store::ItemClassCode::Mail) {
  jobs::ItemRow r;
  r.nodeId = node;
  r.readable = true;
  r.classCode = code;
  r.from = std::move(from);
  r.to = "Team";
  r.subject = std::move(subject);
  r.sent = sent.ticks;
  r.flags = 1;
  return r;
}

// Five rows: two from Zoe, two from adam, and one journal entry from Bea (node 4); the lower-case
// "adam" sorting before "Bea" shows that grouping orders names without regard to case.
std::vector<jobs::ItemRow> sample() {
  return {row(1, "Zoe", "budget draft", utc(2023, 3, 14, 9)), row(2, "adam", "Re: Budget", utc(2023, 3, 14, 15)),
          row(3, "Zoe", "lunch", utc(2022, 12, 1, 12)),
          row(4, "Bea", "call notes", utc(2023, 1, 5, 8), store::ItemClassCode::Journal),
          row(5, "adam", "Quarterly numbers", utc(2023, 2, 20, 10))};
}

// Display texts of one column for each row under parent; the default parent is the top level,
// which holds the group captions when the model is grouped.
QStringList column(const QAbstractItemModel& model, int col, const QModelIndex& parent = {}) {
  QStringList out;
  for (int r = 0; r < model.rowCount(parent); ++r) out << model.index(r, col, parent).data().toString();
  return out;
}

}  // namespace

class MailListTest : public QObject {
  Q_OBJECT
 private:
  // The folder lives as long as the test object, so a settings file outlives the QSettings that
  // wrote it.
  QTemporaryDir m_dir;
  QString iniPath() const { return m_dir.filePath(QStringLiteral("settings.ini")); }

 private Q_SLOTS:
  void modelPassesChecksFlatGroupedAndFiltered() {
    MailListModel model;
    // The tester checks the model's consistency on every change during the test and reports
    // failures as QtTest failures.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const auto rows = sample();
    model.setRows(rows);
    // "BUDGET" matches case-insensitively inside "budget draft" and "Re: Budget".
    model.setFilter(MailListModel::Subject, QStringLiteral("BUDGET"));
    QCOMPARE(column(model, MailListModel::Subject), (QStringList{"budget draft", "Re: Budget"}));
    model.setFilter(MailListModel::Subject, QString());
    model.setGroupColumn(MailListModel::From);
    // One group per shown value, ordered, with its count.
    QCOMPARE(column(model, 0), (QStringList{"adam (2)", "Bea (1)", "Zoe (2)"}));
    // The children of the first group, "adam", keep their row order: node 2, then node 5.
    QCOMPARE(column(model, MailListModel::Subject, model.index(0, 0)),
             (QStringList{"Re: Budget", "Quarterly numbers"}));
    // With grouping on, the From filter "zo" leaves only the Zoe group.
    model.setFilter(MailListModel::From, QStringLiteral("zo"));
    QCOMPARE(column(model, 0), QStringList{"Zoe (2)"});
    // An appended row that passes the filter adds its own group, "Zoey (1)", after "Zoe".
    model.appendRows(std::vector<jobs::ItemRow>{row(6, "Zoey", "more", utc(2023, 4, 1, 9))});
    QCOMPARE(column(model, 0), (QStringList{"Zoe (2)", "Zoey (1)"}));
    model.clear();
    QCOMPARE(model.rowCount(), 0);
  }

  void dateSortsByTimeAndGroupsByLocalDay() {
    // Forces UTC, so local days match the hours given to utc().
    qputenv("TZ", "UTC");
    tzset();
    MailListModel model;
    const auto rows = sample();
    model.setRows(rows);
    // Ascending by sent time: December 2022, January, February, then 14 March at 9:00 and at
    // 15:00.
    model.sort(MailListModel::Date, Qt::AscendingOrder);
    QCOMPARE(column(model, MailListModel::Subject),
             (QStringList{"lunch", "call notes", "Quarterly numbers", "budget draft", "Re: Budget"}));
    // The locale's short date with the whole year, the time without seconds.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The date text follows the default locale at the time of reading: en-US gives "12/1/2022
    // 12:00 PM", German gives "14.03.2023 15:00".
    QCOMPARE(column(model, MailListModel::Date).first(), QStringLiteral("12/1/2022 12:00 PM"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(column(model, MailListModel::Date).last(), QStringLiteral("14.03.2023 15:00"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    model.setGroupColumn(MailListModel::Date);
    // Five rows fall on four local days; the fourth group holds both 14 March mails.
    QCOMPARE(model.rowCount(), 4);  // two mails share 14 March
    QVERIFY(model.index(3, 0).data().toString().endsWith(QStringLiteral("(2)")));
    // GroupRole is true on caption rows.
    QVERIFY(model.index(3, 0).data(MailListModel::GroupRole).toBool());
  }

  void searchBoxesFilterTheirColumn() {
    MailListView view;
    view.resize(800, 300);
    view.show();
    const auto rows = sample();
    view.setRows(rows);
    // The Importance column has no search box; From has one.
    QVERIFY(!view.header()->filterEdit(MailListModel::Importance));
    QLineEdit* from = view.header()->filterEdit(MailListModel::From);
    QVERIFY(from);
    QCOMPARE(from->placeholderText(), QStringLiteral("<Search>"));
    QCOMPARE(from->contextMenuPolicy(), Qt::NoContextMenu);
    QVERIFY(from->isVisible());
    // "ADA" matches "adam" regardless of case, leaving nodes 2 and 5.
    QTest::keyClicks(from, QStringLiteral("ADA"));
    QCOMPARE(column(*view.model(), MailListModel::From), (QStringList{"adam", "adam"}));
    test::saveScreenshot(&view, QStringLiteral("mail_list_filtered"));
    // Clearing the filters brings back all five rows.
    view.header()->clearFilters();
    QCOMPARE(view.model()->rowCount(), 5);
  }

  void arrangeByAndShowInGroupsFollowTheSetting() {
    // Starts without a settings file, so Show in Groups begins off.
    QFile::remove(iniPath());
    {
      QSettings settings(iniPath(), QSettings::IniFormat);
      MailListView view(&settings);
      view.resize(800, 360);
      view.show();
      const auto rows = sample();
      view.setRows(rows);
      QVERIFY(!view.showInGroups());
      view.arrangeBy(MailListModel::Subject);
      QCOMPARE(view.model()->sortColumn(), int(MailListModel::Subject));
      // Subject order ignores case: "budget draft" comes before "call notes", "lunch", "Quarterly
      // numbers" and "Re: Budget".
      QCOMPARE(column(*view.model(), MailListModel::Subject).first(), QStringLiteral("budget draft"));

      // Turning grouping on groups by the current sort column.
      view.setShowInGroups(true);
      QCOMPARE(view.model()->groupColumn(), int(MailListModel::Subject));
      view.arrangeBy(MailListModel::From);  // replaces the grouping column
      QCOMPARE(view.model()->groupColumn(), int(MailListModel::From));
      // selectFirstRow lands on a mail under a group, not on a caption.
      view.selectFirstRow();
      QVERIFY(view.tree()->currentIndex().parent().isValid());  // a mail, not a caption
      test::saveScreenshot(&view, QStringLiteral("mail_list_grouped"));

      // The menu's first action holds the Arrange By submenu, whose last entry is Show in Groups;
      // unchecking it sets the group column to -1, and checking it again restores From.
      std::unique_ptr<QMenu> menu(view.buildArrangeMenu(&view));
      QMenu* arrange = menu->actions().first()->menu();
      QAction* groups = arrange->actions().last();
      QCOMPARE(groups->text(), QStringLiteral("Show in Groups"));
      QVERIFY(groups->isChecked());
      groups->trigger();
      QCOMPARE(view.model()->groupColumn(), -1);
      groups->trigger();
      QCOMPARE(view.model()->groupColumn(), int(MailListModel::From));
    }
    // The settings left that scope, so the file now holds showInGroups = 1.
    QSettings reread(iniPath(), QSettings::IniFormat);
    QCOMPARE(reread.value(QStringLiteral("view/showInGroups")).toInt(), 1);
    // A fresh view reads the setting and comes up grouped, by Date, not by the From column used
    // before.
    MailListView again(&reread);
    QVERIFY(again.showInGroups());
    QCOMPARE(again.model()->groupColumn(), int(MailListModel::Date));
  }

  // Sorting, Arrange By and Show in Groups keep the item being read; the
  // menu checks the order the rows are in, none while they are unsorted.
  void arrangingKeepsTheItemBeingRead() {
    MailListView view;
    view.resize(800, 360);
    view.show();
    const auto rows = sample();
    view.setRows(rows);
    // Lists the checked Arrange By entries other than Show in Groups; none is checked before the
    // first sort.
    const auto checked = [&view] {
      std::unique_ptr<QMenu> menu(view.buildArrangeMenu(&view));
      QStringList out;
      for (QAction* a : menu->actions().first()->menu()->actions())
        if (a->isChecked() && a->text() != "Show in Groups") out << a->text();
      return out;
    };
    QCOMPARE(checked(), QStringList{});
    std::vector<std::uint64_t> read;
    view.rowActivated = [&read](const jobs::ItemRow& r) { read.push_back(r.nodeId); };
    // Makes node 3 ("lunch") current; rowActivated records every item handed out while
    // rearranging.
    view.tree()->setCurrentIndex(view.model()->indexOfNode(3));
    const auto current = [&view] {
      const jobs::ItemRow* r = view.model()->rowAt(view.tree()->currentIndex());
      return r ? r->nodeId : 0;
    };
    view.arrangeBy(MailListModel::Subject);
    QCOMPARE(current(), std::uint64_t{3});
    QCOMPARE(checked(), QStringList{"Subject"});
    // A click on the From header sorts by From, and node 3 must stay current.
    Q_EMIT view.header()->sectionClicked(MailListModel::From);
    QCOMPARE(current(), std::uint64_t{3});
    view.setShowInGroups(true);
    QCOMPARE(current(), std::uint64_t{3});
    // When grouped, the current index is a mail under a caption.
    QVERIFY(view.tree()->currentIndex().parent().isValid());
    view.setShowInGroups(false);
    QCOMPARE(current(), std::uint64_t{3});
    QVERIFY(view.tree()->selectionModel()->isSelected(view.tree()->currentIndex()));
    // Any item handed out during the rearranging was node 3.
    for (std::uint64_t node : read) QCOMPARE(node, std::uint64_t{3});  // never another item
  }

  void saveMenuOnlyOnMails() {
    MailListView view;
    const auto rows = sample();
    view.setRows(rows);
    std::vector<std::pair<std::uint64_t, jobs::SaveTarget>> saved;
    view.saveRequested = [&](std::uint64_t node, jobs::SaveTarget target) { saved.emplace_back(node, target); };
    view.tree()->setCurrentIndex(view.model()->indexOfNode(4));  // the journal entry
    // The journal entry gets no row menu: buildRowMenu returns null.
    QVERIFY(!view.buildRowMenu(&view));
    view.tree()->setCurrentIndex(view.model()->indexOfNode(2));
    std::unique_ptr<QMenu> menu(view.buildRowMenu(&view));
    QVERIFY(menu);
    QStringList texts;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) texts << a->text();
    QCOMPARE(texts, (QStringList{"Save as MSG", "Save as EML", "Save as RTF", "Save as HTML", "Save as PDF"}));
    // The last action is Save as PDF; triggering it reports node 2 with the Pdf target.
    menu->actions().last()->trigger();
    QCOMPARE(saved, (std::vector<std::pair<std::uint64_t, jobs::SaveTarget>>{{2, jobs::SaveTarget::Pdf}}));
  }

  void tooltipsShowItemTextAsText() {
    MailListModel model;
    // The sender has an ampersand and the subject has HTML; each tooltip, rendered as HTML, must
    // read back as its display text, so the item text is shown as text.
    std::vector<jobs::ItemRow> rows = {row(1, "A & B", "<img src='http://x/t.png'><b>Hi</b>", utc(2023, 1, 1, 1))};
    model.setRows(rows);
    for (int c : {int(MailListModel::From), int(MailListModel::Subject)}) {
      QTextDocument shown;
      shown.setHtml(model.index(0, c).data(Qt::ToolTipRole).toString());
      QCOMPARE(shown.toPlainText(), model.index(0, c).data(Qt::DisplayRole).toString());
    }
  }

  void selectionDuringAPreviewIsHandedOutWhenItEnds() {
    MailListView view;
    const auto rows = sample();
    view.setRows(rows);
    bool busy = true;
    std::vector<std::uint64_t> previewed;
    // While busy, previewAllowed is false, and selections are held back instead of handed out.
    view.previewAllowed = [&] { return !busy; };
    view.rowActivated = [&](const jobs::ItemRow& r) { previewed.push_back(r.nodeId); };
    view.tree()->setCurrentIndex(view.model()->indexOfNode(3));
    // Two selections are made during the preview; only the last one, node 5, is handed out once it
    // ends.
    view.tree()->setCurrentIndex(view.model()->indexOfNode(5));
    QVERIFY(previewed.empty());
    busy = false;
    view.previewJobEnded();
    QCOMPARE(previewed, std::vector<std::uint64_t>{5});
    // The second end has nothing pending and hands out nothing.
    view.previewJobEnded();  // nothing pending any more
    QCOMPARE(previewed.size(), 1u);
  }
};

QTEST_MAIN(MailListTest)
#include "mail_list_test.moc"
