// The update's checks that need no network: versions, the version file,
// the signed manifest (a key pair made here), and the package file that
// only keeps a package whose size and SHA-256 match.
#include <openssl/evp.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/update/package_file.h"
#include "app/update/update_verify.h"
#include "support/update_server.h"

using namespace qm::app::update;
// Both enums are data-table columns below, which needs them known to QMetaType.
Q_DECLARE_METATYPE(CheckResult)
Q_DECLARE_METATYPE(ManifestError)

namespace {

using Signer = qm::test::UpdateSigner;

// Builds the four lines version, file, size and sha256 in that order; size is text so a row can
// give 4294967297, and the hash goes in as hex, 32 bytes of 0x5a becoming 64 characters "5a5a…5a".
QByteArray manifestText(const QString& version, const QString& file, const QString& size, const QByteArray& hash) {
  return QStringLiteral("version %1\nfile %2\nsize %3\nsha256 %4\n")
      .arg(version, file, size, QString::fromLatin1(hash.toHex()))
      .toUtf8();
}

// Hidden and System entries are listed so a part file named with a leading dot is seen, sorted by
// name for a stable comparison.
QStringList filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

class UpdateVerifyTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void versions_data() {
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("installed");
    // In these rows 1 is a newer version of the same major, 2 one of a newer major, 0 equal, -1
    // older, -21 a candidate and -22 an installed version that is no version.
    QTest::addColumn<int>("result");
    QTest::addRow("newer") << "7.0.0.2"
                           << "7.0.0.0" << 1;
    QTest::addRow("major") << "8.0.0.0"
                           << "7.0.0.0" << 2;
    QTest::addRow("older") << "6.9.0.0"
                           << "7.1.0.0" << -1;
    QTest::addRow("equal, parts missing") << "7"
                                          << "7.0.0.0" << 0;
    // Parts compare as numbers, not text: 12 beats 1 and 100 beats 99.
    QTest::addRow("two-digit part") << "7.0.0.12"
                                    << "7.0.0.1" << 1;
    QTest::addRow("many digits") << "7.0.0.100"
                                 << "7.0.0.99" << 1;
    // A fifth part makes the candidate invalid, as do an empty part and a letter.
    QTest::addRow("five parts") << "7.0.0.0.1"
                                << "7.0.0.0" << -21;
    QTest::addRow("empty") << ""
                           << "7.0.0.0" << -21;
    QTest::addRow("empty part") << "7..1"
                                << "7.0.0.0" << -21;
    QTest::addRow("letter") << "7.0.a.1"
                            << "7.0.0.0" << -21;
    QTest::addRow("installed letter") << "7.0.0.1"
                                      << "7.0.x" << -22;
  }
  void versions() {
    QFETCH(QString, candidate);
    QFETCH(QString, installed);
    QFETCH(int, result);
    QCOMPARE(compareVersions(candidate, installed), result);
  }

  void versionFile_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<CheckResult>("result");
    QTest::addColumn<QString>("latest");
    QTest::addRow("newer") << QByteArray("7.0.0.2\n") << "7.0.0.0" << CheckResult::Newer << "7.0.0.2";
    QTest::addRow("major") << QByteArray("8.0.0.0") << "7.0.0.0" << CheckResult::NewerMajor << "8.0.0.0";
    // CRLF line ends are accepted; a newer first line plus a newer major on the second gives
    // NewerAndMajor with the first line as latest.
    QTest::addRow("both lines") << QByteArray("7.0.0.2\r\n8.0.0.0\r\n") << "7.0.0.0" << CheckResult::NewerAndMajor
                                << "7.0.0.2";
    QTest::addRow("second newer") << QByteArray("7.0.0.0\n7.0.0.3\n") << "7.0.0.0" << CheckResult::Newer << "7.0.0.3";
    QTest::addRow("second major") << QByteArray("7.0.0.0\n8.0.0.0\n") << "7.0.0.0" << CheckResult::NewerMajor
                                  << "7.0.0.0";
    QTest::addRow("equal") << QByteArray("7.0.0.0\n") << "7.0.0.0" << CheckResult::UpToDate << "7.0.0.0";
    QTest::addRow("older") << QByteArray("6.9.0.0\n") << "7.1.0.0" << CheckResult::UpToDate << "6.9.0.0";
    // An empty file counts as up to date with no latest version, not as unreadable.
    QTest::addRow("empty file") << QByteArray() << "7.0.0.0" << CheckResult::UpToDate << "";
    QTest::addRow("empty second line") << QByteArray("7.0.0.2\n\n") << "7.0.0.0" << CheckResult::Newer << "7.0.0.2";
    QTest::addRow("whole version") << QByteArray("7.0.0.12\n") << "7.0.0.1" << CheckResult::Newer << "7.0.0.12";
    // Text that is no version is Unreadable but still reported as latest, while the 5000-byte file
    // below reports none.
    QTest::addRow("not a version") << QByteArray("<html>\n") << "7.0.0.0" << CheckResult::Unreadable << "<html>";
    QTest::addRow("5000 bytes") << QByteArray("7.0.0.2\n").leftJustified(5000, ' ') << "7.0.0.0"
                                << CheckResult::Unreadable << "";
    // An empty installed version gives NoInstalled even with a newer file.
    QTest::addRow("no installed version") << QByteArray("7.0.0.2\n") << "" << CheckResult::NoInstalled << "";
  }
  void versionFile() {
    QFETCH(QByteArray, file);
    QFETCH(QString, installed);
    QFETCH(CheckResult, result);
    QFETCH(QString, latest);
    const CheckOutcome out = evaluateVersionFile(file, installed);
    QCOMPARE(out.result, result);
    QCOMPARE(out.latest, latest);
  }

  void manifest_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("signing");  // 0 our key, 1 another key, 2 ours but a byte changed after signing
    QTest::addColumn<ManifestError>("error");
    // Any 32 bytes serve here: the good row only checks that they come back in m.sha256.
    const QByteArray hash(32, '\x5a');
    QTest::addRow("good") << manifestText("7.0.0.2", "quillmark_7.0.0.2_amd64.deb", "1234", hash) << 0
                          << ManifestError::None;
    QTest::addRow("other key") << manifestText("7.0.0.2", "q.deb", "1234", hash) << 1 << ManifestError::BadSignature;
    QTest::addRow("changed") << manifestText("7.0.0.2", "q.deb", "1234", hash) << 2 << ManifestError::BadSignature;
    QTest::addRow("older") << manifestText("6.0.0.0", "q.deb", "1234", hash) << 0 << ManifestError::WrongVersion;
    QTest::addRow("not announced") << manifestText("7.0.0.3", "q.deb", "1234", hash) << 0
                                   << ManifestError::WrongVersion;
    // A file name with a folder part or a leading dot is BadName.
    QTest::addRow("folder in name") << manifestText("7.0.0.2", "../q.deb", "1234", hash) << 0 << ManifestError::BadName;
    QTest::addRow("hidden name") << manifestText("7.0.0.2", ".bashrc", "1234", hash) << 0 << ManifestError::BadName;
    // 4294967297 is 2^32 + 1 bytes, one past 4 GiB.
    QTest::addRow("over 4 GiB") << manifestText("7.0.0.2", "q.deb", "4294967297", hash) << 0 << ManifestError::TooLarge;
    QTest::addRow("no hash") << QByteArray("version 7.0.0.2\nfile q.deb\nsize 1\n") << 0 << ManifestError::Malformed;
    // A key given twice, here a second file line, is Malformed, like the missing sha256 line
    // above.
    QTest::addRow("twice") << QByteArray(manifestText("7.0.0.2", "q.deb", "1", hash) + "file r.deb\n") << 0
                           << ManifestError::Malformed;
  }
  void manifest() {
    QFETCH(QByteArray, text);
    QFETCH(int, signing);
    QFETCH(ManifestError, error);
    // Static, so both key pairs are made once and every row verifies against the same public key
    // of ours.
    static const Signer ours, other;
    QByteArray signature = (signing == 1 ? other : ours).sign(text);
    // Changes the last character before the final newline after signing: the hash's hex ends in
    // 'a', which becomes 'b', so the signature no longer matches.
    if (signing == 2) text[text.size() - 2] = text[text.size() - 2] == 'a' ? 'b' : 'a';
    Manifest m;
    // The arguments after the key are the announced and the installed version; m is checked only
    // when no error is expected.
    QCOMPARE(verifyManifest(text, signature, ours.publicKeyBase64(), "7.0.0.2", "7.0.0.0", m), error);
    if (error == ManifestError::None) {
      QCOMPARE(m.file, QString("quillmark_7.0.0.2_amd64.deb"));
      QCOMPARE(m.size, std::uint64_t{1234});
      QCOMPARE(m.sha256, QByteArray(32, '\x5a'));
    }
  }

  // A package is kept only with the manifest's size and hash, under its
  // name (numbered when taken), readable and writable by the user alone.
  void packageFile_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("acceptsAll");
    QTest::addColumn<int>("finish");  // PackageFile::Finish, -1 when not reached
    // 14 × 1000 = 14,000 bytes; the flipped copy differs at offset 7000, the short one ends at
    // 13,999 bytes.
    const QByteArray good = QByteArray("package bytes ").repeated(1000);
    QByteArray flipped = good;
    flipped[7000] = 'X';
    QTest::addRow("good") << good << true << int(PackageFile::Finish::Saved);
    QTest::addRow("byte flipped") << flipped << true << int(PackageFile::Finish::HashMismatch);
    QTest::addRow("short") << good.left(good.size() - 1) << true << int(PackageFile::Finish::SizeMismatch);
    // With 14,004 bytes sent in 4096-byte pieces, the fourth write of 1716 bytes passes the
    // manifest's 14,000 and is refused, so finish is never reached.
    QTest::addRow("extra bytes") << good + "more" << false << -1;
  }
  void packageFile() {
    QFETCH(QByteArray, sent);
    QFETCH(bool, acceptsAll);
    QFETCH(int, finish);
    const QByteArray good = QByteArray("package bytes ").repeated(1000);
    QTemporaryDir dir;
    // Manifest fields in order: version, file name, size and SHA-256 of good.
    Manifest m{"7.0.0.2", "quillmark.deb", static_cast<std::uint64_t>(good.size()),
               QCryptographicHash::hash(good, QCryptographicHash::Sha256)};
    QString error;
    // create yields a null result and an error text on failure; the part file exists as soon as it
    // succeeds.
    auto file = PackageFile::create(dir.path(), m, error);
    QVERIFY2(file, qPrintable(error));
    QVERIFY(QFileInfo(file->partPath()).fileName().startsWith(".quillmark.deb.part-"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(file->partPath()).constData(), &st), 0);
    // Only the user may read and write the part file, before any byte is written.
    QCOMPARE(st.st_mode & 0777, 0600u);
    bool accepted = true;
    // Sends in 4096-byte pieces, the last one shorter, and stops at the first refused write.
    for (qsizetype at = 0; at < sent.size() && accepted; at += 4096)
      accepted = file->write(sent.constData() + at, std::min<qsizetype>(4096, sent.size() - at));
    QCOMPARE(accepted, acceptsAll);
    if (finish < 0) {
      QVERIFY(filesIn(dir.path()).isEmpty());  // deleted at once
      return;
    }
    QString path;
    QCOMPARE(int(file->finish(path)), finish);
    // A failed finish returns an empty path and leaves neither the part file nor a package behind.
    if (finish != int(PackageFile::Finish::Saved)) {
      QVERIFY(path.isEmpty());
      QVERIFY(filesIn(dir.path()).isEmpty());
      return;
    }
    // A saved package takes the manifest's file name in the folder, and the part file is gone.
    QCOMPARE(path, dir.filePath("quillmark.deb"));
    QCOMPARE(filesIn(dir.path()), QStringList{"quillmark.deb"});
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);  // never executable
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), good);
  }

  void takenNamesAreNumbered() {
    const QByteArray bytes("new package");
    QTemporaryDir dir;
    // Both the plain name and its first numbered form are taken before the package is saved.
    for (const char* name : {"quillmark.deb", "quillmark-1.deb"}) {
      QFile old(dir.filePath(name));
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("old");
    }
    Manifest m{"7.0.0.2", "quillmark.deb", static_cast<std::uint64_t>(bytes.size()),
               QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)};
    QString error, path;
    auto file = PackageFile::create(dir.path(), m, error);
    QVERIFY(file && file->write(bytes.constData(), bytes.size()));
    QCOMPARE(file->finish(path), PackageFile::Finish::Saved);
    // The number goes before the extension and counts on to the first free name, quillmark-2.deb
    // here.
    QCOMPARE(path, dir.filePath("quillmark-2.deb"));
    for (const char* name : {"quillmark.deb", "quillmark-1.deb"}) {
      QFile old(dir.filePath(name));
      QVERIFY(old.open(QIODevice::ReadOnly));
      QCOMPARE(old.readAll(), QByteArray("old"));
    }
    // A name without extension simply gets "-N" appended.
    QCOMPARE(numberedName("package", 3), QString("package-3"));
  }

  void abortDeletesThePartFile() {
    QTemporaryDir dir;
    // The manifest expects 100 bytes, so four written bytes leave the package unfinished when
    // abort is called.
    Manifest m{"7.0.0.2", "q.deb", 100, QByteArray(32, '\0')};
    QString error;
    auto file = PackageFile::create(dir.path(), m, error);
    QVERIFY(file && file->write("half", 4));
    // The single entry is the hidden part file.
    QCOMPARE(filesIn(dir.path()).size(), 1);
    file->abort();
    QVERIFY(filesIn(dir.path()).isEmpty());
    // Once aborted the file refuses further writes.
    QVERIFY(!file->write("more", 4));
  }
};

QTEST_MAIN(UpdateVerifyTest)
#include "update_verify_test.moc"
