// Messages of the session layer: the coercions of property puts, bodies,
// recipients from one text, embedded messages, save rules, entry ids and the
// error codes at the layer's boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "mailstore/prop_tags.h"
#include "mailstore/pst/ndb_writer.h"
#include "mailstore/pst/pst_store.h"
#include "mailstore/save_as_file.h"
#include "mailstore/save_as_test_support.h"
#include "mailstore/session/error_mapping.h"
#include "mailstore/session/property_coercion.h"
#include "mailstore/session/session.h"

namespace qm::mailstore {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// One logged-on session over a new store in a private folder.
struct Fixture {
  // Members are built in declaration order, so dir, registry and session exist before inbox is
  // initialised by open().
  TempDir dir;
  ProfileRegistry registry{dir / "profiles.ini"};
  Session session{registry};
  Folder inbox;

  // The default provider is Unicode; the coercion test passes Ansi to run its puts through a
  // String8 store.
  explicit Fixture(PstProvider provider = PstProvider::Unicode) : inbox(open(provider)) {}
  Folder open(PstProvider provider) {
    // Registers profile P with store s.pst in the temporary folder and no password; the logon that
    // follows makes the store file.
    registry.createProfile("P", ProfileStore{dir / "s.pst", provider, "Quillmark", std::nullopt});
    session.logon("P");
    return session.defaultStore().ipmRoot().addSubfolder("Inbox", "IPF.Note");
  }
};

using test::codeOf;

// ----- coercions -------------------------------------------------------------

struct CoercionCase {
  // Used as the instance name of each parameterised case.
  const char* name;
  PropTag tag;
  PropValue given;
  PropValue stored;
};

class Coercion : public ::testing::TestWithParam<CoercionCase> {};

TEST_P(Coercion, GivenValueIsStoredAsTheTagsType) {
  const auto& c = GetParam();
  // The pure coercion is checked first, then the same put and get through a stored message must
  // agree with it.
  EXPECT_EQ(coerceToTag(c.tag, c.given), c.stored);
  // And through a message of an ANSI store, read back by the same tag.
  Fixture f(PstProvider::Ansi);
  Message m = f.inbox.addItem("IPM.Note");
  m.set(c.tag, c.given);
  EXPECT_EQ(m.get(c.tag), c.stored);
}

// kText8 and kText16 share one property id and differ only in type, so a text value is checked
// against both string types.
constexpr PropTag kBool{0x0E1F, PropType::Boolean};
constexpr PropTag kLong{0x0E07, PropType::Int32};
constexpr PropTag kShort{0x1001, PropType::Int16};
constexpr PropTag kText8{0x0037, PropType::String8};
constexpr PropTag kText16{0x0037, PropType::String};
constexpr PropTag kTime{0x0039, PropType::SysTime};
constexpr PropTag kTexts8{0x6800, PropType::MvString8};

INSTANTIATE_TEST_SUITE_P(
    Table, Coercion,
    ::testing::Values(
        CoercionCase{"I4ToBoolean", kBool, PropValue::int32(1), PropValue::boolean(true)},
        CoercionCase{"I2ZeroToBoolean", kBool, PropValue::int16(0), PropValue::boolean(false)},
        CoercionCase{"NegativeI4ToBoolean", kBool, PropValue::int32(-1), PropValue::boolean(true)},
        CoercionCase{"BooleanToI4", kLong, PropValue::boolean(true), PropValue::int32(1)},
        CoercionCase{"I2ToI4", kLong, PropValue::int16(-7), PropValue::int32(-7)},
        CoercionCase{"UnsignedBitsToI4", kLong, PropValue::int64(0xFFFFFFFFll), PropValue::int32(-1)},
        CoercionCase{"I4ToI2", kShort, PropValue::int32(300), PropValue::int16(300)},
        CoercionCase{"UnicodeTextForString8Tag", kText8, PropValue::string("Grüße"), PropValue::string("Grüße")},
        CoercionCase{"String8TextForUnicodeTag", kText16, PropValue(PropType::String8, std::string("x")),
                     PropValue::string("x")},
        CoercionCase{"TextListForString8ListTag", kTexts8, PropValue::strings({"a", "b"}),
                     PropValue::strings({"a", "b"})},
        // 2013-02-12 16:53:19 UTC as an OLE date and as a FILETIME.
        CoercionCase{"OleDateToFileTime", kTime, PropValue(PropType::AppTime, 41317.703692129627),
                     PropValue::time(test::kSubmitTime)},
        CoercionCase{"TicksToFileTime", kTime, PropValue::int64(130051615990000000ll),
                     PropValue::time(test::kSubmitTime)},
        CoercionCase{"OleDateZeroIs1899", kTime, PropValue::float64(0.0),
                     PropValue::time(FileTime{109205ull * 864000000000ull})},
        CoercionCase{"NegativeOleDateCountsTimeForward", kTime, PropValue::float64(-1.25),
                     PropValue::time(FileTime{109204ull * 864000000000ull + 216000000000ull})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoercionRefused, ValuesATagCannotTakeAreInvalidArguments) {
  // Text is never parsed into numbers or booleans, 70000 is outside the Int16 range of -32768 to
  // 32767, negative ticks, NaN and dates before 1601 have no FILETIME, and a string is not taken
  // for a Binary tag.
  const std::pair<PropTag, PropValue> cases[] = {
      {kBool, PropValue::string("yes")},
      {kLong, PropValue::string("12")},
      {kShort, PropValue::int32(70000)},
      {kText16, PropValue::int32(1)},
      {kTime, PropValue::int64(-1)},
      {kTime, PropValue::float64(-200000.0)},  // before 1601
      {kTime, PropValue::float64(NAN)},
      {PropTag{0x1009, PropType::Binary}, PropValue::string("not bytes")},
  };
  // Streaming the tag value names the failing case in the failure message.
  for (const auto& [tag, value] : cases)
    EXPECT_EQ(codeOf([&] { coerceToTag(tag, value); }), StoreErrorCode::InvalidArgument) << tag.value();
}

// ----- bodies and fields -----------------------------------------------------

TEST(SessionMessage, RtfBodyIsCompressedInSyncAndGivesThePlainBody) {
  Fixture f;
  Message m = f.inbox.addItem("IPM.Note");
  // This plain body, set first, must be replaced by the text taken from the RTF.
  m.setBody("old text");
  const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 First\\par Second\\par}";
  m.setRtfBody(rtf);
  EXPECT_EQ(m.rtfBody(), rtf);
  // After an RTF put the in-sync flag reads true, marking the plain body as derived from the RTF.
  EXPECT_EQ(m.get(tags::PidTagRtfInSync), PropValue::boolean(true));
  const std::string body = m.body();
  EXPECT_NE(body.find("First"), std::string::npos);
  EXPECT_NE(body.find("Second"), std::string::npos);
  EXPECT_EQ(body.find("old text"), std::string::npos);
  // A \fromtext document gives back the text it encapsulates.
  m.setRtfBody("{\\rtf1\\ansi\\fromtext Just text\\par}");
  // Only the first nine characters, the length of 'Just text', are compared, since the trailing
  // \par may add a line end after them.
  EXPECT_EQ(m.body().substr(0, 9), "Just text");
}

TEST(SessionMessage, HtmlBodyKeepsItsBytesAndCodePage) {
  Fixture f;
  Message m = f.inbox.addItem("IPM.Note");
  // 0x93 and 0x94 are Windows-1252 quote marks and, alone, not valid UTF-8, so equality shows the
  // HTML is kept as raw bytes with its code page beside it.
  m.setHtmlBody("<p>\x93quoted\x94</p>", 1252);
  EXPECT_EQ(m.htmlBody(), "<p>\x93quoted\x94</p>");
  EXPECT_EQ(m.htmlCodePage(), 1252u);
  EXPECT_EQ(m.get(tags::PidTagHtml)->type(), PropType::Binary);
}

TEST(SessionMessage, StringTypeFollowsTheStore) {
  // 0x001F is the Unicode string type and 0x001E the String8 type, matching the store's provider.
  EXPECT_EQ(Fixture(PstProvider::Unicode).inbox.addItem("IPM.Note").stringType(), 0x001F);
  EXPECT_EQ(Fixture(PstProvider::Ansi).inbox.addItem("IPM.Note").stringType(), 0x001E);
  // A registry path that cannot exist is enough for a session that only builds file messages, and
  // those use Unicode strings.
  Session fileOnly(ProfileRegistry("/nonexistent/profiles.ini"));
  EXPECT_EQ(fileOnly.newFileMessage().stringType(), 0x001F);
}

TEST(SessionMessage, RecipientsFromOneText) {
  struct Case {
    const char* text;
    const char* name;
    const char* address;
    const char* type;
  };
  // Surrounding blanks are trimmed, a quoted name keeps its comma, a bare address doubles as the
  // name, and text with no angle brackets or '@' becomes a name with empty address and type.
  const Case cases[] = {
      {"John Doe <john@example.com>", "John Doe", "john@example.com", "SMTP"},
      {"\"Doe, John\" <john@example.com>", "Doe, John", "john@example.com", "SMTP"},
      {"  bare@example.com ", "bare@example.com", "bare@example.com", "SMTP"},
      {"<only@example.com>", "only@example.com", "only@example.com", "SMTP"},
      {"Name Only", "Name Only", "", ""},
  };
  Fixture f;
  Message m = f.inbox.addItem("IPM.Note");
  // All five are added as Cc, and the kind must survive the parse.
  for (const auto& c : cases) m.recipients().add(c.text, RecipientKind::Cc);
  ASSERT_EQ(m.recipients().count(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Recipient r = m.recipients().item(i);
    EXPECT_EQ(r.name, cases[i].name) << cases[i].text;
    EXPECT_EQ(r.address, cases[i].address) << cases[i].text;
    EXPECT_EQ(r.addressType, cases[i].type) << cases[i].text;
    EXPECT_EQ(r.kind, RecipientKind::Cc);
  }
  // Text of blanks only, a kind value of 4 and an index past the end are each refused with the
  // code shown.
  EXPECT_EQ(codeOf([&] { m.recipients().add("   "); }), StoreErrorCode::InvalidArgument);
  EXPECT_EQ(codeOf([&] { m.recipients().add("a", "a@x", "SMTP", static_cast<RecipientKind>(4)); }),
            StoreErrorCode::InvalidArgument);
  EXPECT_EQ(codeOf([&] { m.recipients().item(99); }), StoreErrorCode::NotFound);
}

TEST(SessionMessage, NamedPropertyTagsOfOtherStoresAreRefused) {
  Fixture f;
  Message m = f.inbox.addItem("IPM.Note");
  // A named property with the numeric id 0x8B00 in the note set and no name.
  const NamedProperty color{psets::note(), 0x8B00, {}};
  const std::uint32_t tag = m.namedPropertyTag(color, PropType::Int32);
  // The low 16 bits of the returned tag are the Int32 type 0x0003 and the high 16 bits an id of
  // 0x8000 or above, where named properties are mapped.
  EXPECT_EQ(tag & 0xFFFF, 0x0003u);
  EXPECT_GE(tag >> 16, 0x8000u);
  // An Int16 put through the raw tag is widened to Int32 and then readable by the name.
  m.set(tag, PropValue::int16(3));  // coerced to the tag's type
  EXPECT_EQ(m.get(color), PropValue::int32(3));
  // Id 0xFFF0 lies in the named range but was not handed out by this store, so the put is refused.
  EXPECT_EQ(codeOf([&] { m.set(0xFFF00003u, PropValue::int32(1)); }), StoreErrorCode::InvalidArgument);
}

// ----- saving ----------------------------------------------------------------

TEST(SessionMessage, SaveWritesOnceAndTheEntryIdsLeadBack) {
  Fixture f;
  Message m = f.inbox.addItem("IPM.Note");
  m.setSubject("once");
  // A message has no entry id until its first save.
  EXPECT_TRUE(m.entryId().empty());
  m.save();
  const Bytes id = m.entryId();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(f.inbox.itemCount(), 1u);
  // A saved message is final: a second save and any later put are refused, and the folder still
  // holds one item.
  EXPECT_EQ(codeOf([&] { m.save(); }), StoreErrorCode::InvalidArgument);
  EXPECT_EQ(codeOf([&] { m.setSubject("changed"); }), StoreErrorCode::InvalidArgument);
  EXPECT_EQ(f.inbox.itemCount(), 1u);

  // The message's entry id leads back to it and the folder's to the folder; 24 zero bytes match no
  // message.
  EXPECT_EQ(f.session.messageFromEntryId(id).entryId(), id);
  EXPECT_EQ(f.session.folderFromEntryId(f.inbox.entryId()).name(), "Inbox");
  EXPECT_EQ(codeOf([&] { f.session.messageFromEntryId(Bytes(24, 0)); }), StoreErrorCode::NotFound);
}

TEST(SessionMessage, EmbeddedMessagesAreBuiltInsideTheirAttachmentOnly) {
  Fixture f;
  Folder deleted = f.session.defaultStore().deletedItems();
  Message outer = f.inbox.addItem("IPM.Note");
  outer.setSubject("outer");
  Message inner = outer.attachments().addEmbedded("IPM.Note");
  inner.setSubject("inner");
  inner.recipients().add("Bob <bob@example.com>");
  // The inner message is saved into its attachment first; saving the outer one then writes both as
  // the one item in the folder.
  inner.save();
  outer.save();
  EXPECT_EQ(f.inbox.itemCount(), 1u);
  EXPECT_EQ(deleted.itemCount(), 0u);  // no temporary copy anywhere
  const AttachmentData& a = outer.data().attachments.at(0);
  // Method 5 marks an attachment holding an embedded message, and its display name is taken from
  // the inner subject.
  EXPECT_EQ(a.properties.find(tags::PidTagAttachMethod.id)->asInteger(), 5);
  EXPECT_EQ(*a.properties.find(tags::PidTagDisplayName.id)->asString(), "inner");
  ASSERT_TRUE(a.embedded);
  // The inner display-To text is the recipient's name only, without the address.
  EXPECT_EQ(*a.embedded->properties.find(tags::PidTagDisplayTo.id)->asString(), "Bob");
  // An embedded message gets no entry id of its own.
  EXPECT_TRUE(inner.entryId().empty());
  // Once the outer message is written, its embedded message is final too.
  EXPECT_EQ(codeOf([&] { inner.setSubject("late"); }), StoreErrorCode::InvalidArgument);
}

TEST(SessionMessage, AttachmentsByValueAndByReference) {
  Fixture f;
  const fs::path file = f.dir / "data.bin";
  std::ofstream(file, std::ios::binary) << "0123456789";
  Message m = f.inbox.addItem("IPM.Note");
  // fileName() later reads the file's own name, data.bin, not the text given as the second
  // argument.
  m.attachments().addFile(file, "Shown name");
  m.attachments().addReference(file);
  ASSERT_EQ(m.attachments().count(), 2u);
  const Attachment byValue = m.attachments().item(0);
  EXPECT_EQ(byValue.method(), 1);
  EXPECT_EQ(byValue.fileName(), "data.bin");
  EXPECT_EQ(byValue.bytes(), test::bytesOf("0123456789"));
  const Attachment byRef = m.attachments().item(1);
  // Method 4 marks a reference: no bytes are held, and the long path name holds the file's
  // absolute path.
  EXPECT_EQ(byRef.method(), 4);
  EXPECT_TRUE(byRef.bytes().empty());
  EXPECT_EQ(byRef.get(tags::PidTagAttachLongPathname), PropValue::string(fs::absolute(file).string()));
  EXPECT_TRUE(fs::exists(file));  // the file stays where it is
  // A missing file is refused as NotFound when it is added, and index 2 is past the two
  // attachments.
  EXPECT_EQ(codeOf([&] { m.attachments().addFile(f.dir / "missing.bin"); }), StoreErrorCode::NotFound);
  EXPECT_EQ(codeOf([&] { m.attachments().item(2); }), StoreErrorCode::NotFound);
}

TEST(SessionMessage, FoldersFindAddIterateAndDelete) {
  Fixture f;
  Folder root = f.session.defaultStore().ipmRoot();
  Folder tasks = root.addSubfolder("Tasks", "IPF.Task");
  tasks.addSubfolder("Done", "IPF.Task").addItem("IPM.Task").save();
  // The lookup ignores case: 'tasks' finds 'Tasks'.
  EXPECT_EQ(root.findSubfolder("tasks")->containerClass(), "IPF.Task");
  EXPECT_FALSE(root.findSubfolder("Missing"));
  std::vector<std::string> names;
  for (const auto& folder : root.subfolders()) names.push_back(folder.name());
  // Deleted Items comes from the store itself and Inbox from the fixture, so the root lists three
  // folders.
  EXPECT_EQ(names, (std::vector<std::string>{"Deleted Items", "Inbox", "Tasks"}));
  // Tasks is removed although it holds a subfolder with a saved item.
  tasks.remove();
  EXPECT_FALSE(root.findSubfolder("Tasks"));
  // The Deleted Items folder cannot be removed, and a new subfolder needs a non-empty name.
  EXPECT_EQ(codeOf([&] { f.session.defaultStore().deletedItems().remove(); }), StoreErrorCode::InvalidArgument);
  EXPECT_EQ(codeOf([&] { root.addSubfolder("", "IPF.Note"); }), StoreErrorCode::InvalidArgument);
}

// ----- errors ----------------------------------------------------------------

TEST(SessionErrors, LogonAndOpenStoreCodes) {
  TempDir dir;
  ProfileRegistry registry(dir / "profiles.ini");
  // Only this profile has a password, kept as the CRC of 'secret'.
  registry.createProfile("Locked", ProfileStore{dir / "locked.pst", PstProvider::Unicode, "Quillmark",
                                                passwordCrcOf("secret")});
  registry.createProfile("Open", ProfileStore{dir / "open.pst", PstProvider::Ansi, "Quillmark", std::nullopt});
  registry.createProfile("Nowhere", ProfileStore{dir / "missing" / "x.pst", PstProvider::Unicode, "Quillmark",
                                                 std::nullopt});
  Session session(registry);
  // Unknown profile, wrong password and a store in a missing directory each fail logon; with no
  // logon there is no default store.
  EXPECT_EQ(codeOf([&] { session.logon("Nobody"); }), StoreErrorCode::NotFound);
  EXPECT_EQ(codeOf([&] { session.logon("Locked", "wrong"); }), StoreErrorCode::WrongPassword);
  EXPECT_FALSE(fs::exists(dir / "locked.pst"));  // nothing made before the password was checked
  EXPECT_EQ(codeOf([&] { session.logon("Nowhere"); }), StoreErrorCode::NotFound);
  EXPECT_EQ(codeOf([&] { session.defaultStore(); }), StoreErrorCode::NotFound);

  session.logon("Locked", "secret");
  // A second logon on a session already logged on is refused.
  EXPECT_EQ(codeOf([&] { session.logon("Open"); }), StoreErrorCode::InvalidArgument);
  // Opening by path checks the password again: 'Secret' is refused where 'secret' opens the store,
  // and openStore does not create a missing file.
  EXPECT_EQ(codeOf([&] { session.openStore(dir / "locked.pst", "Secret"); }), StoreErrorCode::WrongPassword);
  EXPECT_EQ(session.openStore(dir / "locked.pst", "secret").filePath(), dir / "locked.pst");
  EXPECT_EQ(codeOf([&] { session.openStore(dir / "none.pst"); }), StoreErrorCode::NotFound);
  session.logoff();

  // A store without a password takes any.
  Session other(registry);
  other.logon("Open", "anything");
  // The ANSI provider gives a store that is not Unicode.
  EXPECT_FALSE(other.defaultStore().unicode());
  EXPECT_EQ(other.openStore(dir / "open.pst", "whatever").filePath(), dir / "open.pst");
  other.logoff();
}

TEST(SessionErrors, AFailedLogonLeavesNoStoreBehind) {
  TempDir dir;
  const fs::path ini = dir / "profiles.ini";
  // The profile file is written by hand so that one profile lists two stores, the second in a
  // missing directory.
  std::ofstream(ini) << "[Two]\nstore1.path=" << (dir / "first.pst").string() << "\nstore1.provider=Unicode\n"
                     << "store2.path=" << (dir / "missing" / "second.pst").string() << "\nstore2.provider=ANSI\n";
  Session session{ProfileRegistry(ini)};
  // The second store fails, the session stays logged off, and the first store, though its path is
  // valid, is not left on disk.
  EXPECT_EQ(codeOf([&] { session.logon("Two"); }), StoreErrorCode::NotFound);
  EXPECT_FALSE(session.loggedOn());
  EXPECT_FALSE(fs::exists(dir / "first.pst"));
}

TEST(SessionErrors, FailuresBelowTheLayerMapToCodesByTheirType) {
  // The writer's and the file writers' errors, mapped by their type (an
  // ANSI store past 2 GB raises StoreFullError).
  const std::pair<std::function<void()>, StoreErrorCode> cases[] = {
      {[] { throw pst::StoreFullError("full"); }, StoreErrorCode::StoreFull},
      {[] { throw pst::PstError("disk"); }, StoreErrorCode::Io},
      {[] { throw pst::StoreFormatError("not a store"); }, StoreErrorCode::InvalidArgument},
      {[] { throw SaveAsError("/x", std::make_error_code(std::errc::file_exists)); }, StoreErrorCode::Io},
      {[] { throw PropertyError(0x00370003, "bad"); }, StoreErrorCode::InvalidArgument},
      {[] { throw UsageError("closed"); }, StoreErrorCode::InvalidArgument},
      {[] { throw StoreError(StoreErrorCode::WrongPassword, "kept"); }, StoreErrorCode::WrongPassword},
  };
  // guarded maps each exception type to the code listed beside it, and a StoreError passes through
  // with its own code.
  for (const auto& [thrower, code] : cases)
    EXPECT_EQ(codeOf([&] { session_detail::guarded(thrower); }), code);
}

TEST(SessionErrors, HandlesAfterLogoffAreRefused) {
  Fixture f;
  Message m = f.inbox.addItem("IPM.Note");
  // Logging off invalidates handles made before it, so both the message and the folder refuse
  // further use.
  f.session.logoff();
  EXPECT_EQ(codeOf([&] { m.save(); }), StoreErrorCode::InvalidArgument);
  EXPECT_EQ(codeOf([&] { f.inbox.addSubfolder("Late", "IPF.Note"); }), StoreErrorCode::InvalidArgument);
}

}  // namespace
}  // namespace qm::mailstore
