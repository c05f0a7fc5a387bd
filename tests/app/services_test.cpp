// Tables of the shell's small services: byte sizes, address lists and
// attachment icons.
#include <QtTest>

#include "app/services.h"

using namespace qm::app;

class ServicesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Units step up at powers of 1024 and the value is always shown with two decimals, even in
  // bytes. For example, 1048575 / 1024 = 1023.999 is rounded to "1024.00 KB" rather than moving up
  // to MB.
  void byteSize_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0.00 bytes";
    QTest::newRow("1023") << qint64(1023) << "1023.00 bytes";
    QTest::newRow("1024") << qint64(1024) << "1.00 KB";
    QTest::newRow("1048575") << qint64(1048575) << "1024.00 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1.00 MB";
    QTest::newRow("1073741824") << qint64(1073741824) << "1.00 GB";
    QTest::newRow("5 GB + 1") << qint64(5368709121) << "5.00 GB";
  }
  void byteSize() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatByteSize(bytes), text);
  }

  // Sizes below 1024 are shown as whole bytes. Larger sizes keep two decimals, which are cut
  // rather than rounded: 2047 / 1024 = 1.999 gives "1.99 KB", and 1536 gives "1.50 KB".
  void fileSize_data() {
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << quint64(0) << "0 Bytes";
    QTest::newRow("26") << quint64(26) << "26 Bytes";
    QTest::newRow("1023") << quint64(1023) << "1023 Bytes";
    QTest::newRow("1024") << quint64(1024) << "1.00 KB";
    QTest::newRow("1536") << quint64(1536) << "1.50 KB";
    QTest::newRow("1048575 cut, not rounded") << quint64(1048575) << "1023.99 KB";
    QTest::newRow("2047 cut") << quint64(2047) << "1.99 KB";
    QTest::newRow("3 GB") << quint64(3221225472) << "3.00 GB";
  }
  void fileSize() {
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatFileSize(bytes), text);
  }

  // The list is split at ';', and each part is trimmed and lowercased; empty parts are dropped, so
  // input with only blanks and separators gives an empty list.
  void addresses_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("two with blank") << "a@x.com; b@y.com" << QStringList{"a@x.com", "b@y.com"};
    QTest::newRow("trailing ;") << "a@x.com; b@y.com;" << QStringList{"a@x.com", "b@y.com"};
    QTest::newRow("empty segment keeps the rest") << "a@x;;b@y" << QStringList{"a@x", "b@y"};
    QTest::newRow("capitals and blanks") << "  Some.One@Example.COM  " << QStringList{"some.one@example.com"};
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("only separators") << " ; ;" << QStringList{};
  }
  void addresses() {
    QFETCH(QString, list);
    QFETCH(QStringList, expected);
    QStringList got;
    for (const auto& a : splitAddressList(list.toStdString())) got << QString::fromStdString(a);
    QCOMPARE(got, expected);
  }

  // The lookup ignores case, and the leading dot is optional. Only whole extensions match, so
  // ".do" finds nothing. An unknown extension gives an empty MIME type but still a non-null icon.
  void attachmentTypes_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("mime");
    QTest::newRow(".doc") << ".doc"
                          << "application/msword";
    QTest::newRow(".docx") << ".docx"
                           << "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    QTest::newRow(".PDF") << ".PDF"
                          << "application/pdf";
    QTest::newRow("pdf") << "pdf"
                         << "application/pdf";
    QTest::newRow(".do (no substring match)") << ".do"
                                              << "";
    QTest::newRow(".unknownext") << ".unknownext"
                                 << "";
  }
  void attachmentTypes() {
    QFETCH(QString, extension);
    QFETCH(QString, mime);
    QCOMPARE(attachmentMimeType(extension), mime);
    QVERIFY(!attachmentIcon(extension).isNull());
  }

  // TZ is set to UTC and reloaded with tzset, so that the local-time text equals UTC; a zero time
  // gives an empty string.
  void timeTexts() {
    // 2026-12-13 18:29:17 UTC in the ctime form, local time.
    qputenv("TZ", "UTC");
    tzset();
    QCOMPARE(currentTimeText(1797186557), QStringLiteral("Sun Dec 13 18:29:17 2026"));
    QCOMPARE(currentTimeText(0), QString());
    QVERIFY(scanTimeText(1797186557).contains(QStringLiteral("2026")));
  }

  // Only the http and https schemes count as web links; file, javascript and an empty string are
  // refused.
  void webLinks() {
    QVERIFY(isWebLink("https://example.org/help"));
    QVERIFY(isWebLink("http://example.org"));
    QVERIFY(!isWebLink("file:///etc/passwd"));
    QVERIFY(!isWebLink("javascript:alert(1)"));
    QVERIFY(!isWebLink(""));
  }
};

QTEST_MAIN(ServicesTest)
#include "services_test.moc"
