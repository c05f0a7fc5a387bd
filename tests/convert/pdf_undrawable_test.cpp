// A mail saved as PDF tells how many of its characters no installed font can
// draw: the save's log gets one row for that mail, and a mail every font
// covers gets none.
#include <gtest/gtest.h>

#include <string>

#include "convert/file_outputs.h"
#include "convert/mail_file.h"
#include "support/temp_dir.h"

namespace qm::convert {
namespace {

store::ItemRecord mailWithBody(const std::string& body) {
  store::ItemRecord r;
  r.classCode = store::ItemClassCode::Mail;
  r.messageClass = "IPM.Note";
  auto& e = r.envelope.emplace();
  e.subject = store::SubjectInfo{false, 0, "Fonts"};
  e.sentRepresentingName = "Ann";
  e.body = body;
  return r;
}

TEST(PdfUndrawable, CountsCharactersNoFontHas) {
  test::TempDir dir;
  // Two characters of the supplementary private use area: no font has them.
  const auto missing =
      saveMailAsFile(mailWithBody("a \xf4\x8f\xbf\xbd b \xf4\x8f\xbf\xbc"), SaveTarget::Pdf, dir.path, {});
  EXPECT_EQ(missing.undrawableCharacters, 2u);
  const auto covered = saveMailAsFile(mailWithBody("plain text"), SaveTarget::Pdf, dir.path, {});
  EXPECT_EQ(covered.undrawableCharacters, 0u);
}

TEST(PdfUndrawable, OneNotePerMailWithUndrawableCharacters) {
  test::TempDir dir;
  MailFilesOutput output(SaveTarget::Pdf, {});
  output.start(outputs::OutputDir::open(dir.path));
  output.openFolder(OutputFolder{{"Inbox"}, {1}, store::ItemClassCode::Mail});
  ASSERT_EQ(output.write(mailWithBody("x \xf4\x8f\xbf\xbd")), WriteOutcome::Written);
  const auto notes = output.takeNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("1 character that no installed font can draw"), std::string::npos) << notes[0];
  EXPECT_TRUE(output.takeNotes().empty());
  ASSERT_EQ(output.write(mailWithBody("all drawable")), WriteOutcome::Written);
  EXPECT_TRUE(output.takeNotes().empty());
}

}  // namespace
}  // namespace qm::convert
