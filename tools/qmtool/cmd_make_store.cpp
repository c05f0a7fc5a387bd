// qmtool make-store: writes a synthetic mailbox for tests and benchmarks —
// folders of every class with mails (plain, HTML and RTF bodies, recipients,
// attachments, embedded messages), appointments, contacts, distribution
// lists, tasks, notes and journal entries.  The same seed gives the same
// items.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "mailstore/mail_store_error.h"
#include "mailstore/prop_tags.h"
#include "mailstore/pst/pst_store.h"

namespace qmtool {

namespace {

using namespace qm::mailstore;
using qm::Bytes;
namespace tags = qm::mailstore::tags;

// splitmix64: small, and the same on every platform.
class Random {
 public:
  // Seeding only stores the value, so one seed always yields the same sequence of draws.
  explicit Random(std::uint64_t seed) : m_state(seed) {}
  // Each call adds a fixed constant to the state and mixes the sum. Every next, below or pick
  // consumes exactly one step, so the order of draws across all the builders decides every later
  // item. Adding or moving one draw changes all items made after it.
  std::uint64_t next() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Reduces a draw to the range 0 to n−1. n must be above zero, since it is the divisor.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    // The array is taken by reference so N is deduced from it, and one draw selects the element.
    return items[below(N)];
  }

 private:
  std::uint64_t m_state;
};

// Some names are not ASCII, and person drops their non-ASCII bytes from the address.
const char* const kFirst[] = {"Alice", "Bruno", "Chiara", "Dmitri", "Emma", "Farid", "Greta", "Hiro", "Ines", "José"};
const char* const kLast[] = {"Adams",   "Berg",   "Costa",  "Dubois", "Eklund",
                             "Fischer", "García", "Hansen", "Ito",    "Jones"};
const char* const kTopics[] = {"Quarterly report", "Lunch on Friday", "Project kickoff", "Invoice 4471", "Travel plans",
                               "Re: budget",       "Meeting notes",   "Draft contract",  "Welcome!"};
// Several words are not ASCII, so bodies exercise UTF-8 text and its conversion to code page 1252
// in the RTF body.
const char* const kWords[] = {"please", "review",  "the",      "attached", "numbers", "before", "our",   "call",
                              "thanks", "regards", "schedule", "update",   "team",    "Zürich", "naïve", "café"};

constexpr std::uint64_t kBaseTime = 132500000000000000ull;  // early 2020
// One hour in FileTime ticks of 100 ns: 3600 s × 10,000,000.
constexpr std::uint64_t kHour = 36000000000ull;

struct Person {
  std::string name, address;
};

Person person(Random& rng) {
  // The two declarators are initialised in order, so the first name is always drawn before the
  // last name.
  const std::string first = rng.pick(kFirst), last = rng.pick(kLast);
  std::string address;
  // Only bytes below 0x80 are kept, lowered. For example, "José" and "García" give "jos.garca".
  for (char c : first + "." + last)
    if (static_cast<unsigned char>(c) < 0x80) address.push_back(static_cast<char>(std::tolower(c)));
  return {first + " " + last, address + "@example.com"};
}

// Draws one word per count and joins them with single spaces, without punctuation. A count of zero
// gives an empty string.
std::string sentence(Random& rng, std::size_t words) {
  std::string s;
  for (std::size_t i = 0; i < words; ++i) {
    if (i) s += ' ';
    s += rng.pick(kWords);
  }
  return s;
}

// An RTF body in the uncompressed form of [MS-OXRTFCP] 2.1.3.1 ("MELA").
Bytes rtfUncompressed(const std::string& rtf) {
  Bytes out;
  // The first field counts the bytes after it: the three remaining 4-byte fields (12) plus the
  // text. A 40-byte RTF string gives 52.
  qm::appendLe32(out, static_cast<std::uint32_t>(rtf.size() + 12));
  qm::appendLe32(out, static_cast<std::uint32_t>(rtf.size()));
  qm::appendLe32(out, 0x414C454D);
  // The fourth header field is written as zero, and the text follows unchanged.
  qm::appendLe32(out, 0);
  out.insert(out.end(), rtf.begin(), rtf.end());
  return out;
}

// The address is stored both as the email address and as the SMTP address. The type is passed
// through as given.
PropertyBag recipient(const Person& p, std::int32_t type) {
  PropertyBag r;
  r.setInt32(tags::PidTagRecipientType, type);
  r.setString(tags::PidTagDisplayName, p.name);
  r.setString(tags::PidTagEmailAddress, p.address);
  r.setString(tags::PidTagAddressType, "SMTP");
  r.setString(tags::PidTagSmtpAddress, p.address);
  r.setBool(tags::PidTagSendRichInfo, false);
  return r;
}

// A single time fills the delivery, submit, creation and modification stamps, so list shows equal
// submitted and delivered times. 65001 is the UTF-8 code page.
void commonProperties(MessageData& m, const char* messageClass, const std::string& subject, std::uint64_t time) {
  m.properties.setString(tags::PidTagMessageClass, messageClass);
  m.properties.setString(tags::PidTagSubject, subject);
  m.properties.setString(tags::PidTagNormalizedSubject, subject);
  m.properties.setString(tags::PidTagConversationTopic, subject);
  m.properties.setTime(tags::PidTagMessageDeliveryTime, FileTime{time});
  m.properties.setTime(tags::PidTagClientSubmitTime, FileTime{time});
  m.properties.setTime(tags::PidTagCreationTime, FileTime{time});
  m.properties.setTime(tags::PidTagLastModificationTime, FileTime{time});
  m.properties.setInt32(tags::PidTagImportance, 1);
  m.properties.setInt32(tags::PidTagSensitivity, 0);
  m.properties.setInt32(tags::PidTagInternetCodepage, 65001);
}

// Uses one draw per 8 bytes, lowest byte first. A shorter tail uses only the low bytes of the last
// draw, so size 20 takes 3 draws and the third fills 4 bytes.
Bytes attachmentBytes(Random& rng, std::size_t size) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; i += 8) {
    const auto v = rng.next();
    for (std::size_t k = 0; k < 8 && i + k < size; ++k) b[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  return b;
}

// The index sets the subject suffix, the time, the flags, the body kind and whether attachments
// are added. The random draws come in a fixed order: sender, topic, body length, words,
// recipients, attachment bytes, then any embedded mail.
MessageData mail(Random& rng, std::size_t index, std::size_t attachmentBytesSize, int embedDepth) {
  MessageData m;
  const Person from = person(rng);
  const std::string subject = std::string(rng.pick(kTopics)) + " #" + std::to_string(index);
  // Item times are one hour apart: index 5 is kBaseTime plus 5 hours.
  const std::uint64_t time = kBaseTime + index * kHour;
  commonProperties(m, "IPM.Note", subject, time);
  m.properties.setString(tags::PidTagSenderName, from.name);
  m.properties.setString(tags::PidTagSenderEmailAddress, from.address);
  m.properties.setString(tags::PidTagSenderAddressType, "SMTP");
  m.properties.setString(tags::PidTagSentRepresentingName, from.name);
  m.properties.setString(tags::PidTagSentRepresentingEmailAddress, from.address);
  m.properties.setString(tags::PidTagSentRepresentingAddressType, "SMTP");
  // Indexes divisible by 3 (0, 3, 6, …) get flags 0, and all others get 1.
  m.properties.setInt32(tags::PidTagMessageFlags, index % 3 ? 1 : 0);
  std::string messageId = "<";
  messageId += std::to_string(index);
  messageId += ".qm@example.com>";
  m.properties.setString(tags::PidTagInternetMessageId, messageId);
  const std::string text = sentence(rng, 20 + rng.below(60));
  // The body kind cycles with the index: 0 gives plain text, 1 gives plain text plus HTML, and 2
  // gives plain text plus RTF.
  switch (index % 3) {
    case 0:
      m.properties.setString(tags::PidTagBody, text);
      break;
    case 1: {
      m.properties.setString(tags::PidTagBody, text);
      const std::string html = "<html><head><meta charset=\"utf-8\"></head><body><p>" + text + "</p></body></html>";
      m.properties.setBinary(tags::PidTagHtml, Bytes(html.begin(), html.end()));
      break;
    }
    default: {
      m.properties.setString(tags::PidTagBody, text);
      std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Calibri;}}\\f0\\fs22 ";
      // The body is declared as code page 1252, so its text goes in as 1252
      // bytes, not as the bytes of its UTF-8 form.
      const Bytes ansi = qm::encodeCodePage(text, qm::kDefaultLegacyCodePage).value_or(Bytes{});
      // ASCII bytes are copied as they are. Higher bytes become a \' escape with two lowercase hex
      // digits; for example, 1252 byte 0xFC gives \'fc. If encoding fails, ansi is empty and the
      // RTF keeps only its header and \par.
      for (const std::uint8_t u : ansi) {
        const char c = static_cast<char>(u);
        if (u < 0x80)
          rtf.push_back(c);
        else
          rtf += "\\'" + std::string(1, "0123456789abcdef"[u >> 4]) + "0123456789abcdef"[u & 15];
      }
      rtf += "\\par}";
      // The RTF is stored under the compressed-RTF tag in its uncompressed MELA form, and it is
      // marked in sync with the plain body.
      m.properties.setBinary(tags::PidTagRtfCompressed, rtfUncompressed(rtf));
      m.properties.setBool(tags::PidTagRtfInSync, true);
    }
  }
  std::string to, cc;
  // Each mail gets 1 to 4 recipients.
  const std::size_t recipients = 1 + rng.below(4);
  for (std::size_t r = 0; r < recipients; ++r) {
    const Person p = person(rng);
    // The first recipient is always To, so DisplayTo is never empty. Later recipients draw a type
    // from 1 to 3.
    const std::int32_t type = r == 0 ? tags::kRecipientTo : static_cast<std::int32_t>(1 + rng.below(3));
    m.recipients.push_back(recipient(p, type));
    // Cc names go to the cc string and every other type to the to string. Bcc is then skipped, so
    // Bcc recipients are in the recipient table but in neither display string.
    std::string& display = type == tags::kRecipientCc ? cc : to;
    if (type == tags::kRecipientBcc) continue;
    if (!display.empty()) display += "; ";
    display += p.name;
  }
  m.properties.setString(tags::PidTagDisplayTo, to);
  m.properties.setString(tags::PidTagDisplayCc, cc);
  // A file attachment is added only when the size is nonzero and the index is even.
  if (attachmentBytesSize && index % 2 == 0) {
    AttachmentData a;
    const std::string name = "file" + std::to_string(index) + ".bin";
    a.properties.setString(tags::PidTagAttachLongFilename, name);
    a.properties.setString(tags::PidTagAttachFilename, name);
    a.properties.setString(tags::PidTagAttachExtension, ".bin");
    a.properties.setString(tags::PidTagDisplayName, name);
    a.properties.setString(tags::PidTagAttachMimeTag, "application/octet-stream");
    a.data = attachmentBytes(rng, attachmentBytesSize);
    m.attachments.push_back(std::move(a));
  }
  // index*1000+1 is always odd and leaves remainder 1 modulo 5. So an embedded mail (for index 5,
  // number 5001) never gets a file attachment or a further embedded message. Building it also
  // consumes draws, which shifts all later items.
  if (embedDepth > 0 && index % 5 == 0) {
    AttachmentData a;
    a.embedded = std::make_unique<MessageData>(mail(rng, index * 1000 + 1, attachmentBytesSize / 4, embedDepth - 1));
    // The lookup succeeds because commonProperties always sets the subject on the embedded mail.
    a.properties.setString(tags::PidTagDisplayName, *a.embedded->properties.find(tags::PidTagSubject.id)->asString());
    m.attachments.push_back(std::move(a));
  }
  return m;
}

// Builds a named property by numeric id, with an empty name.
NamedProperty lid(const Guid& set, std::uint32_t id) { return NamedProperty{set, id, {}}; }

MessageData appointment(Random& rng, std::size_t index) {
  MessageData m;
  // Appointments fall one per day at 9 hours past kBaseTime, so index 2 starts 57 hours after it.
  const std::uint64_t start = kBaseTime + index * 24 * kHour + 9 * kHour;
  commonProperties(m, "IPM.Appointment", std::string("Meeting: ") + rng.pick(kTopics), start);
  m.properties.set(lid(psets::appointment(), 0x820D), PropValue::time({start}));          // start
  m.properties.set(lid(psets::appointment(), 0x820E), PropValue::time({start + kHour}));  // end
  m.properties.set(lid(psets::appointment(), 0x8208), PropValue::string("Room " + std::to_string(1 + rng.below(9))));
  m.properties.set(lid(psets::appointment(), 0x8205), PropValue::int32(2));        // busy
  m.properties.set(lid(psets::appointment(), 0x8215), PropValue::boolean(false));  // all day
  // The same start and end times are stored again in the common property set.
  m.properties.set(lid(psets::common(), 0x8516), PropValue::time({start}));
  m.properties.set(lid(psets::common(), 0x8517), PropValue::time({start + kHour}));
  m.properties.setString(tags::PidTagBody, sentence(rng, 12));
  m.recipients.push_back(recipient(person(rng), tags::kRecipientTo));
  return m;
}

// The drawn person is handed back through out, so the caller can reuse it in distribution lists.
MessageData contact(Random& rng, std::size_t index, Person& out) {
  MessageData m;
  out = person(rng);
  commonProperties(m, "IPM.Contact", out.name, kBaseTime + index * kHour);
  m.properties.setString(tags::PidTagDisplayName, out.name);
  // The given name is the text before the single space and the surname the text after it, which
  // holds because person always joins exactly two names.
  m.properties.setString(tags::PidTagGivenName, out.name.substr(0, out.name.find(' ')));
  m.properties.setString(tags::PidTagSurname, out.name.substr(out.name.find(' ') + 1));
  // index % 900 + 100 always has three digits; index 1234 gives "+1 555 0434".
  m.properties.setString(tags::PidTagBusinessTelephoneNumber, "+1 555 0" + std::to_string(100 + index % 900));
  m.properties.set(lid(psets::address(), 0x8083), PropValue::string(out.address));  // email 1
  m.properties.set(lid(psets::address(), 0x8080), PropValue::string(out.name + " (" + out.address + ")"));
  m.properties.set(lid(psets::address(), 0x8082), PropValue::string("SMTP"));
  m.properties.set(lid(psets::address(), 0x8005), PropValue::string(out.name));  // file under
  return m;
}

// This builder makes no random draws, so it does not shift the sequence of later items.
MessageData distributionList(const std::vector<Person>& members, std::size_t index) {
  MessageData m;
  const std::string name = "Team " + std::to_string(index);
  commonProperties(m, "IPM.DistList", name, kBaseTime + index * kHour);
  m.properties.setString(tags::PidTagDisplayName, name);
  m.properties.set(lid(psets::address(), 0x8053), PropValue::string(name));
  std::vector<Bytes> oneOff;
  for (const auto& p : members) {
    // One-off entry ids ([MS-OXCDATA] 2.2.5.1) in Unicode.
    Bytes e(4, 0);
    const std::uint8_t oneOffUid[] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                      0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
    e.insert(e.end(), std::begin(oneOffUid), std::end(oneOffUid));
    qm::appendLe16(e, 0);
    qm::appendLe16(e, 0x8190);  // unicode, no rich text
    // Each byte of a string becomes one 16-bit unit, and each string ends with a 16-bit zero.
    for (const std::string& s : {p.name, std::string("SMTP"), p.address}) {
      for (char c : s) qm::appendLe16(e, static_cast<unsigned char>(c));
      qm::appendLe16(e, 0);
    }
    oneOff.push_back(std::move(e));
  }
  // The same entry list is stored for both member properties.
  m.properties.set(lid(psets::address(), 0x8055), PropValue::binaries(oneOff));  // members
  m.properties.set(lid(psets::address(), 0x8054), PropValue::binaries(oneOff));  // one-off members
  return m;
}

MessageData task(Random& rng, std::size_t index) {
  MessageData m;
  commonProperties(m, "IPM.Task", std::string("Task: ") + rng.pick(kTopics), kBaseTime + index * kHour);
  // The status cycles 0, 1, 2 with the index. The percent follows as 0, 0.5 and 1.0, and the
  // complete flag is set only where it reaches 1.0.
  m.properties.set(lid(psets::task(), 0x8101), PropValue::int32(static_cast<std::int32_t>(index % 3)));   // status
  m.properties.set(lid(psets::task(), 0x8102), PropValue::float64(static_cast<double>(index % 3) / 2));   // percent
  m.properties.set(lid(psets::task(), 0x8104), PropValue::time({kBaseTime + index * 24 * kHour}));        // start
  // The due time is three days after the start.
  m.properties.set(lid(psets::task(), 0x8105), PropValue::time({kBaseTime + (index + 3) * 24 * kHour}));  // due
  m.properties.set(lid(psets::task(), 0x811C), PropValue::boolean(index % 3 == 2));                       // complete
  m.properties.setString(tags::PidTagBody, sentence(rng, 10));
  return m;
}

MessageData note(Random& rng, std::size_t index) {
  MessageData m;
  const std::string text = sentence(rng, 8);
  // The subject is the first 30 characters of the body, or the whole body when it is shorter.
  commonProperties(m, "IPM.StickyNote", text.substr(0, 30), kBaseTime + index * kHour);
  m.properties.setString(tags::PidTagBody, text);
  m.properties.set(lid(psets::note(), 0x8B00), PropValue::int32(static_cast<std::int32_t>(index % 5)));  // color
  m.properties.set(lid(psets::note(), 0x8B02), PropValue::int32(200));
  m.properties.set(lid(psets::note(), 0x8B03), PropValue::int32(160));
  return m;
}

MessageData journal(Random& rng, std::size_t index) {
  MessageData m;
  const std::uint64_t start = kBaseTime + index * kHour;
  commonProperties(m, "IPM.Activity", std::string("Phone call: ") + rng.pick(kTopics), start);
  m.properties.set(lid(psets::log(), 0x8700), PropValue::string("Phone call"));
  m.properties.set(lid(psets::log(), 0x8706), PropValue::time({start}));
  // The end is a quarter hour after the start.
  m.properties.set(lid(psets::log(), 0x8708), PropValue::time({start + kHour / 4}));
  m.properties.set(lid(psets::log(), 0x8707), PropValue::int32(15));
  m.properties.setString(tags::PidTagBody, sentence(rng, 15));
  return m;
}

struct ClassFolder {
  const char* name;
  const char* containerClass;
};
// The first seven folders come from this table, in this order. Sent Items is also a note folder,
// so it receives mails as well.
constexpr ClassFolder kClassFolders[] = {
    {"Inbox", "IPF.Note"},       {"Calendar", "IPF.Appointment"}, {"Contacts", "IPF.Contact"}, {"Tasks", "IPF.Task"},
    {"Notes", "IPF.StickyNote"}, {"Journal", "IPF.Journal"},      {"Sent Items", "IPF.Note"},
};

int usage() {
  std::fputs(
      "usage: qmtool make-store OUT --layout ansi|unicode|unicode-4k [--ost]\n"
      "                         [--encoding none|permute|cyclic] [--folders N] [--items N]\n"
      "                         [--attachment-kb N] [--seed S] [--name NAME]\n"
      "  --folders N   folders to create (the class folders first, then mail folders)\n"
      "  --items N     items in all, spread over the folders\n",
      stderr);
  // Every argument error returns 2, apart from the 1 used when writing fails.
  return 2;
}

}  // namespace

int runMakeStore(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  std::filesystem::path out;
  pst::PstStoreOptions options;
  // The defaults are 7 folders, 70 items, 16 KB attachments and seed 1.
  std::size_t folders = 7, items = 70, attachmentKb = 16;
  std::uint64_t seed = 1;
  bool haveLayout = false;
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // value moves i past the option's value, so the value is not read as an option. It throws
      // when the value is missing, and the catch below turns that into usage.
      auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
        return args[++i];
      };
      if (a == "--layout") {
        const auto& v = value();
        haveLayout = true;
        if (v == "ansi")
          options.ndb.layout = qm::store::LayoutKind::Ansi;
        else if (v == "unicode")
          options.ndb.layout = qm::store::LayoutKind::Unicode;
        else if (v == "unicode-4k")
          options.ndb.layout = qm::store::LayoutKind::Unicode4k;
        else
          throw std::invalid_argument("unknown layout " + v);
      } else if (a == "--ost") {
        options.ndb.ost = true;
      } else if (a == "--encoding") {
        const auto& v = value();
        if (v == "none")
          options.ndb.encoding = qm::store::Encoding::None;
        else if (v == "permute")
          options.ndb.encoding = qm::store::Encoding::Permute;
        else if (v == "cyclic")
          options.ndb.encoding = qm::store::Encoding::Cyclic;
        else
          throw std::invalid_argument("unknown encoding " + v);
      } else if (a == "--folders") {
        // std::stoul throws on text that is not a number or is out of range. The throw is caught
        // below and answered with usage.
        folders = std::stoul(value());
      } else if (a == "--items") {
        items = std::stoul(value());
      } else if (a == "--attachment-kb") {
        attachmentKb = std::stoul(value());
      } else if (a == "--seed") {
        seed = std::stoull(value());
      } else if (a == "--name") {
        options.displayName = value();
      } else if (!a.empty() && a[0] != '-' && out.empty()) {
        out = a;
      } else {
        throw std::invalid_argument("unknown option " + a);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-store: %s\n", e.what());
    return usage();
  }
  // A layout is required. folders must be at least one, because items are spread over the folders
  // by modulo.
  if (out.empty() || !haveLayout || folders == 0) return usage();

  Random rng(seed);
  Guid uid;
  // The store identity is drawn from the generator before any item, so it too follows the seed.
  for (auto& b : uid.bytes) b = static_cast<std::uint8_t>(rng.next());
  options.providerUid = uid;
  // A fixed "now" keeps the written store the same from one run to the next.
  options.now = FileTime{kBaseTime};
  // Or-ing in 1 makes the value odd, and so never zero.
  options.ndb.unique = static_cast<std::uint32_t>(rng.next() | 1);

  try {
    auto store = pst::PstStore::create(out, options);
    std::vector<std::pair<pst::FolderId, std::string>> targets;
    for (std::size_t f = 0; f < folders; ++f) {
      // The first folders, up to seven, are class folders under the IPM subtree. Any further ones
      // become "Archive k" under Inbox; --folders 9 adds Archive 1 and Archive 2.
      if (f < std::size(kClassFolders)) {
        targets.emplace_back(
            store->createFolder(store->ipmSubtree(), kClassFolders[f].name, kClassFolders[f].containerClass),
            kClassFolders[f].containerClass);
      } else {
        const auto parent = targets.front().first;
        targets.emplace_back(
            store->createFolder(parent, "Archive " + std::to_string(f - std::size(kClassFolders) + 1), "IPF.Note"),
            "IPF.Note");
      }
    }
    std::vector<Person> people;
    std::size_t written = 0, attachments = 0;
    for (std::size_t i = 0; i < items; ++i) {
      // Items go round-robin, item i to folder i % count. With the defaults, each of the 7 folders
      // gets 10 items.
      const auto& [folder, cls] = targets[i % targets.size()];
      MessageData m;
      if (cls == "IPF.Appointment")
        m = appointment(rng, i);
      else if (cls == "IPF.Contact") {
        // Once at least two contacts exist, items with i % 4 == 3 in the contacts folder become
        // distribution lists of the remembered people.
        if (people.size() >= 2 && i % 4 == 3) {
          m = distributionList(people, i);
        } else {
          Person p;
          m = contact(rng, i, p);
          people.push_back(p);
          // Only the last five contacts are kept as list members.
          if (people.size() > 5) people.erase(people.begin());
        }
      } else if (cls == "IPF.Task")
        m = task(rng, i);
      else if (cls == "IPF.StickyNote")
        m = note(rng, i);
      else if (cls == "IPF.Journal")
        m = journal(rng, i);
      else
        m = mail(rng, i, attachmentKb * 1024, 2);
      // The count covers top-level attachments only, including those that carry embedded messages.
      attachments += m.attachments.size();
      store->addMessage(folder, m);
      ++written;
    }
    // The store is closed before its size is read, so the printed size is that of the closed file.
    store->close();
    std::printf("folders: %zu\nitems: %zu\nattachments: %zu\nsize: %llu\n", targets.size(), written, attachments,
                static_cast<unsigned long long>(std::filesystem::file_size(out)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-store: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace qmtool
