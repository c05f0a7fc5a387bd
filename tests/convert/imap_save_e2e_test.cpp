// Saves into a mailbox over IMAP, end to end: qmtool uploads real stores to
// a Dovecot server started by the test, and Python's imaplib (an independent
// client) reads the mailbox back.  What the source holds comes from our own
// reader through the engine's scan.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "convert/conversion_engine.h"
#include "convert/imap_target.h"
#include "convert/remote_save.h"
#include "convert/store_item_source.h"
#include "engine_fakes.h"
#include "jobs/save_job.h"
#include "jobs/store_session.h"
#include "mailstore/eml/eml_writer.h"
#include "mailstore/mail_store_error.h"
#include "rtf/lzfu.h"
#include "store/messaging/opened_store.h"
#include "store/ndb/disk/ids.h"
#include "support/dovecot_server.h"
#include "support/real_store.h"
#include "support/same_boundaries.h"
#include "support/sha256.h"
#include "support/shell.h"
#include "support/tcp_relay.h"
#include "writers/item_writers.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Header values lose their outer white space on the way (unfolding).
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  s.erase(0, s.find_first_not_of(" \t"));
  return s;
}

int embeddedDepth(const store::ItemRecord& r) {
  int deepest = 0;
  for (const auto& a : r.attachments)
    if (a.embedded) deepest = std::max(deepest, 1 + embeddedDepth(*a.embedded));
  return deepest;
}

// One mail as the mailbox should hold it.
struct Mail {
  std::string folder;
  std::string flags;  // sorted, comma-separated
  long internalDate = 0;
  std::string subject;
  std::set<std::string> attachmentHashes;
  int depth = 0;
};

std::string flagsText(const mailstore::remote::AppendFlags& f) {
  std::vector<std::string> v;
  if (f.answered) v.push_back("\\Answered");
  if (f.draft) v.push_back("\\Draft");
  if (f.flagged) v.push_back("\\Flagged");
  if (f.seen) v.push_back("\\Seen");
  std::sort(v.begin(), v.end());
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

// The mailbox folder a source folder maps to: special folders by name at
// the top, the rest by path.
std::string mailboxFolder(std::vector<std::string> path) {
  if (path.empty()) return convert::ImapTarget::kTopFolderName;
  static const std::map<std::string, std::string> kSpecial = {{"Inbox", "INBOX"},
                                                              {"Sent Items", "Sent"},
                                                              {"Deleted Items", "Trash"},
                                                              {"Drafts", "Drafts"},
                                                              {"Junk E-Mail", "Junk"}};
  if (auto it = kSpecial.find(path[0]); it != kSpecial.end()) path[0] = it->second;
  std::string out;
  for (const auto& p : path) out += (out.empty() ? "" : "/") + p;
  return out;
}

struct SourceMails {
  std::vector<Mail> mails;
  std::size_t leftOut = 0;
};

// The mails of a store's user folders and the number of other items.
SourceMails sourceMails(const fs::path& path) {
  SourceMails out;
  auto s = openRealStore(path, Builder::BTree);
  EXPECT_TRUE(s) << path;
  if (!s) return out;
  convert::StoreItemSource items(*s->messages);
  convert::SaveRequest options;
  qm::CancelToken state;
  struct Listed {
    std::uint64_t folderId = 0;
    bool mail = false;
    Mail fields;  // all but the folder
  };
  struct Sink final : convert::JobSink {
    std::vector<Listed> listed;
    void recordListed(const convert::ItemRow& row, const store::ItemRecord& r) override {
      Listed l;
      l.folderId = row.folderId;
      l.mail = r.classCode == store::ItemClassCode::Mail || r.classCode == store::ItemClassCode::Other;
      Mail& m = l.fields;
      m.flags = flagsText(convert::appendFlagsOf(r));
      m.internalDate = static_cast<long>(convert::internalDateOf(r));
      m.subject = r.envelope && r.envelope->subject ? trimmed(r.envelope->subject->text) : "";
      for (const auto& a : r.attachments)
        if (a.data && !a.embedded) m.attachmentHashes.insert(sha256(a.data->read().value_or(Bytes{})));
      m.depth = embeddedDepth(r);
      listed.push_back(std::move(l));
    }
  } sink;
  convert::ConversionEngine engine(*s->index, items, options, state, sink);
  engine.scan();
  const auto ipm = engine.specialFolders().ipmSubtree;
  const std::size_t above = ipm ? engine.folders().namePath(*ipm).size() : 1;
  for (auto& l : sink.listed) {
    auto names = engine.folders().namePath(l.folderId);
    if (ipm && names.size() < above) continue;  // outside the user's folders
    names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(above, names.size())));
    if (!l.mail) {
      ++out.leftOut;
      continue;
    }
    l.fields.folder = mailboxFolder(names);
    out.mails.push_back(std::move(l.fields));
  }
  return out;
}

std::vector<Mail> mailboxMails(const DovecotServer& server, const std::string& user = DovecotServer::kUser) {
  const fs::path script = fs::path(__FILE__).parent_path() / "imap_listing.py";
  const auto r = shell("python3 " + quoted(script) + " 127.0.0.1 " + std::to_string(server.port()) + " " +
                       quoted(server.caFile()) + " " + user + " " + DovecotServer::kPassword);
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<Mail> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
      f.push_back(line.substr(at, tab - at));
    f.push_back(line.substr(at));
    if (f.size() != 7) {
      ADD_FAILURE() << line;
      continue;
    }
    Mail m{f[0], f[1], std::stol(f[2]), trimmed(f[3]), {}, std::stoi(f[6])};
    for (std::size_t a = 0; a < f[5].size();) {
      const auto comma = f[5].find(',', a);
      m.attachmentHashes.insert(f[5].substr(a, comma == std::string::npos ? std::string::npos : comma - a));
      a = comma == std::string::npos ? f[5].size() : comma + 1;
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::string secretFile(const fs::path& dir, const std::string& name, const std::string& text) {
  const fs::path p = dir / name;
  std::ofstream(p) << text << "\n";
  return p.string();
}

class ImapSave : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = DovecotServer::unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
  }
  // Starts a server (fails the test when it does not come up).
  bool startServer(DovecotServer::Options options = {}) {
    m_server = std::make_unique<DovecotServer>(options);
    const bool ok = m_server->start();
    EXPECT_TRUE(ok) << m_server->log();
    return ok;
  }
  CommandOutput upload(const fs::path& source, const std::string& extra) {
    // The B-tree walk: the items the store's own tables hold, as the scan
    // of the expectations lists them.
    return shell(quoted(qmtoolPath()) + " convert --btree " + quoted(source) + " --to imap --server " +
                 m_server->server() + " " + extra);
  }
  std::string passwordArgs() {
    return "--user " + std::string(DovecotServer::kUser) + " --password-file " +
           secretFile(m_temp.path, "pw", DovecotServer::kPassword) + " --ca-file " + quoted(m_server->caFile());
  }

  std::unique_ptr<DovecotServer> m_server;
  TempDir m_temp{"qm-imap"};
};

struct UploadCase {
  const char* file;
  const char* signIn;  // "password", "token" or "admin"
};

void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.file << " " << c.signIn; }

class ImapUpload : public ImapSave, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(ImapUpload, MailboxHoldsEveryMailOfTheSourceFolders) {
  QM_REQUIRE_FIXTURE(source, GetParam().file);
  if (!startServer()) return;
  const std::string how = GetParam().signIn;
  std::string args;
  if (how == "password") {
    args = passwordArgs();
  } else if (how == "token") {
    args = "--user " + std::string(DovecotServer::kUser) + " --token-file " +
           secretFile(m_temp.path, "token", m_server->tokenFor(DovecotServer::kUser)) + " --ca-file " +
           quoted(m_server->caFile());
  } else {
    args = "--user " + std::string(DovecotServer::kAdmin) + " --as " + DovecotServer::kUser + " --password-file " +
           secretFile(m_temp.path, "admin", DovecotServer::kAdminPassword) + " --ca-file " + quoted(m_server->caFile());
  }
  const auto r = upload(source, args);
  ASSERT_EQ(r.status, 0) << r.out << m_server->log();
  const SourceMails expected = sourceMails(source);
  ASSERT_FALSE(expected.mails.empty());
  EXPECT_NE(r.out.find("items written: " + std::to_string(expected.mails.size()) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("items left out: " + std::to_string(expected.leftOut) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result: saved"), std::string::npos) << r.out;

  // Compared per folder, in an order both sides share.
  auto key = [](const Mail& m) { return std::tie(m.folder, m.subject, m.internalDate, m.flags); };
  auto byKey = [&](const Mail& a, const Mail& b) { return key(a) < key(b); };
  std::vector<Mail> want = expected.mails;
  std::vector<Mail> got = mailboxMails(*m_server);
  std::sort(want.begin(), want.end(), byKey);
  std::sort(got.begin(), got.end(), byKey);
  std::map<std::string, int> wantCounts, gotCounts;
  for (const auto& m : want) ++wantCounts[m.folder];
  for (const auto& m : got) ++gotCounts[m.folder];
  EXPECT_EQ(gotCounts, wantCounts);
  if (got.size() != want.size()) {
    std::multiset<std::pair<std::string, std::string>> a, b;
    for (const auto& m : got) a.insert({m.folder, m.subject});
    for (const auto& m : want) b.insert({m.folder, m.subject});
    for (const auto& x : a)
      if (a.count(x) != b.count(x))
        ADD_FAILURE() << "in the mailbox " << a.count(x) << "x, expected " << b.count(x) << "x: " << x.first << " / "
                      << x.second;
  }
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].folder + " / " + want[i].subject);
    EXPECT_EQ(got[i].folder, want[i].folder);
    EXPECT_EQ(got[i].subject, want[i].subject);
    EXPECT_EQ(got[i].flags, want[i].flags);
    EXPECT_EQ(got[i].internalDate, want[i].internalDate);
    EXPECT_EQ(got[i].depth, want[i].depth);
    for (const auto& h : want[i].attachmentHashes) EXPECT_TRUE(got[i].attachmentHashes.count(h)) << h;
  }
}

INSTANTIATE_TEST_SUITE_P(RealStores, ImapUpload,
                         ::testing::Values(UploadCase{"ost/aspose-net__SampleOstFile.ost", "password"},
                                           UploadCase{"pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst", "token"},
                                           UploadCase{"pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst",
                                                      "admin"}),
                         [](const auto& info) { return std::string(info.param.signIn); });

TEST_F(ImapSave, RefusedSignInsWriteNothing) {
  QM_REQUIRE_FIXTURE(source, "pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst");
  if (!startServer()) return;
  const std::string pw = secretFile(m_temp.path, "pw", DovecotServer::kPassword);
  const std::string wrong = secretFile(m_temp.path, "wrong", "not-the-password");
  const std::string user = " --user " + std::string(DovecotServer::kUser);
  struct Case {
    std::string args, expected;
  };
  const Case cases[] = {
      // Wrong password: the Exchange sign-in failure (279).
      {user + " --password-file " + wrong + " --ca-file " + quoted(m_server->caFile()),
       "Login to Exchange Mailbox failed."},
      // Certificate not among the trusted ones: refused with its subject.
      {user + " --password-file " + pw, "CN=Quillmark Test IMAP"},
      // A token that Dovecot's key does not sign.
      {user + " --token-file " + secretFile(m_temp.path, "badtoken", "eyJhbGciOiJIUzI1NiJ9.e30.AAAA") + " --ca-file " +
           quoted(m_server->caFile()),
       "refused the sign-in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = upload(source, c.args + " --verbose");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("result: failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("not-the-password"), std::string::npos);
  }
  EXPECT_TRUE(mailboxMails(*m_server).empty());
  EXPECT_EQ(m_server->log().find("not-the-password"), std::string::npos);
}

// A server that offers no STARTTLS: the client must stop before it sends
// anything of the sign-in.
TEST(ImapPlainServer, NoCredentialsOverAConnectionWithoutTls) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  std::string received;
  std::thread server([&] {
    const int c = ::accept(listener, nullptr, nullptr);
    if (c < 0) return;
    auto say = [&](const std::string& s) { (void)!::write(c, s.data(), s.size()); };
    say("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] plain server ready\r\n");
    char buf[1024];
    std::string pending;
    for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) {
      received.append(buf, static_cast<std::size_t>(n));
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t eol; (eol = pending.find("\r\n")) != std::string::npos; pending.erase(0, eol + 2)) {
        const std::string line = pending.substr(0, eol);
        const std::string tag = line.substr(0, line.find(' '));
        if (line.find("CAPABILITY") != std::string::npos)
          say("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n" + tag + " OK done\r\n");
        else if (line.find("LOGOUT") != std::string::npos)
          say("* BYE\r\n" + tag + " OK bye\r\n");
        else
          say(tag + " BAD no\r\n");
      }
    }
    ::close(c);
  });
  mailstore::remote::MailboxAccount account;
  account.host = "127.0.0.1";
  account.port = ntohs(a.sin_port);
  account.user = "alice@example.test";
  mailstore::remote::ImapMailbox mailbox(account);
  const mailstore::remote::Secret secret("plain-Secret-1");
  try {
    mailbox.connect(secret);
    ADD_FAILURE() << "connected without TLS";
  } catch (const mailstore::remote::RemoteError& e) {
    EXPECT_EQ(e.kind(), mailstore::remote::RemoteError::Kind::Connect) << e.what();
  }
  mailbox.disconnect();
  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);
  server.join();
  EXPECT_EQ(received.find("plain-Secret-1"), std::string::npos) << received;
  EXPECT_EQ(received.find("AUTHENTICATE"), std::string::npos) << received;
  EXPECT_EQ(received.find("LOGIN"), std::string::npos) << received;
}

// A server named without a port is reached on 993 with TLS from the first
// byte (no STARTTLS), here through the front door as the window saves.
TEST_F(ImapSave, APortlessServerIsReachedOn993WithImplicitTls) {
  QM_REQUIRE_FIXTURE(source, "pst-unicode/pst-extractor__alpha-beta-gamma-delta.pst");
  if (!DovecotServer::canListenOn(993)) GTEST_SKIP() << "cannot listen on port 993 here";
  if (!startServer({.implicitTlsPort = 993})) return;
  jobs::CancelToken cancel;
  const auto opened = jobs::StoreSession::open(source, {jobs::IndexKind::BTree, 0}, jobs::noProgress(), cancel);
  ASSERT_TRUE(opened);

  jobs::SaveRequest request;
  request.target = jobs::SaveTarget::Exchange;
  const auto server = mailstore::remote::parseServer("127.0.0.1");
  ASSERT_TRUE(server);
  request.remote.account.host = server->first;
  request.remote.account.port = server->second;
  request.remote.account.user = DovecotServer::kUser;
  request.remote.account.caFile = m_server->caFile();
  request.remote.secret = std::make_shared<const mailstore::remote::Secret>(DovecotServer::kPassword);
  const jobs::SaveJob job(*opened.session);
  const auto summary = job.run(request, jobs::noProgress(), cancel);
  ASSERT_TRUE(summary.completed()) << summary.error << m_server->log();
  // Every sign-in of the save came to the TLS listener.
  std::istringstream log(m_server->log());
  int on993 = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.find(" Login: ") == std::string::npos) continue;
    EXPECT_NE(line.find("lport=993,"), std::string::npos) << line;
    on993 += line.find("lport=993,") != std::string::npos;
  }
  EXPECT_GT(on993, 0) << m_server->log();

  const SourceMails expected = sourceMails(source);
  ASSERT_FALSE(expected.mails.empty());
  EXPECT_EQ(summary.written, expected.mails.size());
  EXPECT_EQ(summary.leftOut, expected.leftOut);
  EXPECT_EQ(summary.outcome, jobs::SaveOutcome::Saved);
  // The notice of the window says what was left out.
  const std::string notice = convert::remoteResultNotice(convert::SaveTarget::Exchange,
                                                         {summary.written, summary.failed, summary.leftOut, false});
  EXPECT_EQ(notice.find("successfully") == std::string::npos, expected.leftOut > 0) << notice;
  EXPECT_EQ(mailboxMails(*m_server).size(), expected.mails.size());
}

TEST_F(ImapSave, RejectedAppendsAreCountedAsFailedWithTheServersText) {
  QM_REQUIRE_FIXTURE(source, "ost/aspose-net__SampleOstFile.ost");
  if (!startServer({.maxMailBytes = 20000})) return;
  const auto r = upload(source, passwordArgs() + " --verbose");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("NO [LIMIT] Mail size is larger than the maximum size"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result: failed"), std::string::npos) << r.out;
  // The mails that fit went.
  const auto got = mailboxMails(*m_server);
  EXPECT_FALSE(got.empty());
  EXPECT_NE(r.out.find("items written: " + std::to_string(got.size()) + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("items failed: 0\n"), std::string::npos) << r.out;
}

TEST_F(ImapSave, AServerThatGoesAwayFailsTheRestAfterOneReconnect) {
  if (!startServer()) return;
  mailstore::remote::MailboxAccount account;
  account.host = "127.0.0.1";
  account.port = m_server->port();
  account.user = DovecotServer::kUser;
  account.caFile = m_server->caFile();
  convert::ImapTarget target(account, mailstore::remote::Secret(DovecotServer::kPassword));
  const auto inbox = target.createFolder(target.ipmRoot(), "Inbox", "IPF.Note");
  EXPECT_EQ(target.folderPath(inbox), std::vector<std::string>{"INBOX"});
  const std::string mail = "From: a@example.test\r\nSubject: one\r\n\r\nbody\r\n";
  target.append(inbox, mail, {}, 1600000000);
  m_server->stop();
  EXPECT_THROW(target.append(inbox, mail, {}, 1600000000), convert::TargetError);
  // No second reconnect: the next item fails at once.
  try {
    target.append(inbox, mail, {}, 1600000000);
    ADD_FAILURE() << "appended after the connection was lost";
  } catch (const convert::TargetError& e) {
    EXPECT_NE(std::string(e.what()).find("lost"), std::string::npos) << e.what();
  }
  target.close();
}

// The messages of a user's mailbox as the server keeps them, CRLF line ends
// and boundaries made alike, sorted.
// In byte order (GCC 12 takes the inlined compare of two vectors for an
// unbounded read: -Wstringop-overread).
void sortBytes(std::vector<Bytes>& list) {
  std::sort(list.begin(), list.end(), [](const Bytes& a, const Bytes& b) {
    return std::string_view(reinterpret_cast<const char*>(a.data()), a.size()) <
           std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
  });
}

std::vector<Bytes> storedMessages(const DovecotServer& server) {
  std::vector<Bytes> out;
  for (const auto& e : fs::recursive_directory_iterator(server.mailDir() / DovecotServer::kUser)) {
    const std::string dir = e.path().parent_path().filename().string();
    if (!e.is_regular_file() || (dir != "cur" && dir != "new")) continue;
    std::ifstream in(e.path(), std::ios::binary);
    Bytes text;
    for (const Bytes raw{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}; std::uint8_t c : raw) {
      if (c == '\n' && (text.empty() || text.back() != '\r')) text.push_back('\r');
      text.push_back(c);
    }
    out.push_back(sameBoundaries(text));
  }
  sortBytes(out);
  return out;
}

class ImapTargetSave : public ImapSave {
 protected:
  // Signs in on the server's port, or on `port` (a relay to it).
  std::unique_ptr<convert::ImapTarget> signIn(std::uint16_t port = 0) {
    mailstore::remote::MailboxAccount account;
    account.host = "127.0.0.1";
    account.port = port ? port : m_server->port();
    account.user = DovecotServer::kUser;
    account.caFile = m_server->caFile();
    return std::make_unique<convert::ImapTarget>(account, mailstore::remote::Secret(DovecotServer::kPassword));
  }
};

// Mails with attachments of megabytes go up as the whole-read upload sent
// them, each attachment read from the store a block at a time: once through
// when the mail is built, once while the message goes out (its length is
// worked out, not counted by a read).
TEST_F(ImapTargetSave, LargeAttachmentsAreSentAsTheyAreRead) {
  const fs::path path = m_temp.path / "large.pst";
  ASSERT_EQ(shell(quoted(qmtoolPath()) + " make-store " + quoted(path) +
                  " --layout unicode --encoding none --folders 1 --items 4 --attachment-kb 3000 --seed 9")
                .status,
            0);
  store::StoreOpenError error{};
  const auto opened = store::openStore(path, {}, error);
  ASSERT_TRUE(opened);
  if (!startServer()) return;
  auto target = signIn();
  const auto inbox = target->createFolder(target->ipmRoot(), "Inbox", "IPF.Note");
  convert::ImapMailWriter writer;
  const convert::SaveRequest options;
  std::vector<Bytes> before;
  std::size_t large = 0;
  for (const auto& node : opened->index->nodeTree().nodes) {
    if (!node.firstVersion || store::disk::NodeId{node.nid}.type() != store::disk::NidType::NormalMessage) continue;
    const auto record = opened->messages->read(node);
    if (!record) continue;
    std::uint64_t dataBytes = 0;
    for (const auto& a : record->attachments)
      if (a.data && a.data->inStore()) dataBytes += a.data->size();
    if (dataBytes >= 2'000'000) ++large;
    // The message as the upload built it before: every attachment read whole.
    writers::WriteSummary summary;
    mailstore::EmlOptions eml;
    eml.rtfDecompressor = [](ByteView stored) -> std::optional<std::string> {
      auto rtf = rtf::decompressRtf(stored);
      if (!rtf) return std::nullopt;
      return std::move(rtf->text);
    };
    before.push_back(sameBoundaries(mailstore::writeEml(writers::writeMail(*record, {}, summary), eml)));

    const std::uint64_t read = opened->file->bytesRead();
    // Those small enough go ahead of their answers (settled below).
    const auto outcome = writer.write({*target, inbox, options, {}}, *record).outcome;
    EXPECT_TRUE(outcome == (dataBytes >= 2'000'000 ? convert::WriteOutcome::Written : convert::WriteOutcome::Pending));
    EXPECT_GE(opened->file->bytesRead() - read, 2 * dataBytes);
    EXPECT_FALSE(record->damage.any());
  }
  for (const auto& settled : target->takeSettled(true)) EXPECT_EQ(settled.error, "");
  target->close();
  ASSERT_GE(large, 2u);
  sortBytes(before);
  EXPECT_TRUE(storedMessages(*m_server) == before);
}

// A message whose making fails on the way, or which comes out longer or
// shorter than announced, fails alone: the connection is cut in the middle
// of it, the server keeps nothing of it, and the next message goes up on a
// new connection.  The last byte waits for the making to end, so a failure
// after every byte still leaves nothing.
TEST_F(ImapTargetSave, AMessageThatCannotBeMadeLeavesNothingOnTheServer) {
  if (!startServer()) return;
  auto target = signIn();
  const auto inbox = target->createFolder(target->ipmRoot(), "Inbox", "IPF.Note");
  std::string body(300000, 'x');
  for (std::size_t i = 76; i < body.size(); i += 78) body.replace(i, 2, "\r\n");
  const std::string mail = "From: a@example.test\r\nSubject: cut\r\n\r\n" + body + "\r\n";
  const std::string good = "From: a@example.test\r\nSubject: whole\r\n\r\nbody\r\n";
  // Each cut connection is closed: connected once more after the failures
  // (the mailbox open, which takes a connection of its own), the process
  // holds the descriptors it held before them.
  const auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  target->append(inbox, good, {}, 1600000000);
  const auto descriptorsBefore = openDescriptors();
  struct Case {
    const char* what;
    std::size_t given;  // bytes handed over
    bool throwsAfter;   // then the making fails
  };
  for (const Case c : {Case{"fails halfway", mail.size() / 2, true}, Case{"fails after every byte", mail.size(), true},
                       Case{"one byte short", mail.size() - 1, false}, Case{"one byte long", mail.size() + 1, false}}) {
    SCOPED_TRACE(c.what);
    const std::string made = mail + "y";
    auto produce = [&](const convert::MailboxSink& sink) {
      for (std::size_t at = 0; at < c.given; at += 8192)
        sink(std::string_view(made).substr(at, std::min<std::size_t>(8192, c.given - at)));
      if (c.throwsAfter) throw mailstore::MailStoreError("the data of an attachment cannot be read");
    };
    if (c.throwsAfter)
      EXPECT_THROW(target->append(inbox, mail.size(), produce, {}, 1600000000), mailstore::MailStoreError);
    else
      EXPECT_THROW(target->append(inbox, mail.size(), produce, {}, 1600000000), convert::TargetError);
    target->append(inbox, good, {}, 1600000000);
  }
  EXPECT_EQ(openDescriptors(), descriptorsBefore);
  target->close();
  const auto stored = storedMessages(*m_server);
  EXPECT_EQ(stored, std::vector<Bytes>(5, Bytes(good.begin(), good.end())));
}

// A mail of about 3 MB, more than the sending thread holds ahead, handed
// over in pieces of 8 KiB; `halfway` is called once, in the middle.
std::function<void(const convert::MailboxSink&)> largeMail(std::size_t& size, std::function<void()> halfway = {}) {
  auto mail = std::make_shared<std::string>("From: a@example.test\r\nSubject: large\r\n\r\n");
  std::string line(76, 'x');
  line += "\r\n";
  while (mail->size() < 3'000'000) *mail += line;
  size = mail->size();
  return [mail, halfway](const convert::MailboxSink& sink) {
    for (std::size_t at = 0; at < mail->size(); at += 8192) {
      if (halfway && at / 8192 == mail->size() / 8192 / 2) halfway();
      sink(std::string_view(*mail).substr(at, std::min<std::size_t>(8192, mail->size() - at)));
    }
  };
}

// The server refuses the message for its size: the append fails with the
// server's word, the maker waiting for room is let go, and the connection
// takes the next message.
TEST_F(ImapTargetSave, AMessageTheServerRefusesFailsWithItsWordAndFreesTheMaker) {
  if (!startServer({.maxMailBytes = 20000})) return;
  auto target = signIn();
  const auto inbox = target->createFolder(target->ipmRoot(), "Inbox", "IPF.Note");
  std::size_t size = 0;
  const auto produce = largeMail(size);
  try {
    target->append(inbox, size, produce, {}, 1600000000);
    ADD_FAILURE() << "a message over the server's limit was taken";
  } catch (const convert::TargetError& e) {
    EXPECT_NE(std::string(e.what()).find("[LIMIT]"), std::string::npos) << e.what();
  }
  const std::string good = "From: a@example.test\r\nSubject: whole\r\n\r\nbody\r\n";
  target->append(inbox, good, {}, 1600000000);
  target->close();
  EXPECT_EQ(storedMessages(*m_server), std::vector<Bytes>{Bytes(good.begin(), good.end())});
}

// The server goes away while the message is on its way: the sending thread
// fails, the maker is let go, and after one failed reconnect the target is
// lost.
TEST_F(ImapTargetSave, AServerGoneInTheMiddleOfAMessageFailsItAndNothingWaits) {
  if (!startServer()) return;
  auto target = signIn();
  const auto inbox = target->createFolder(target->ipmRoot(), "Inbox", "IPF.Note");
  std::size_t size = 0;
  int made = 0;
  const auto produce = largeMail(size, [&] {
    ++made;
    m_server->stop();
  });
  EXPECT_THROW(target->append(inbox, size, produce, {}, 1600000000), convert::TargetError);
  EXPECT_EQ(made, 1);  // not asked again: the reconnect failed
  try {
    target->append(inbox, size, produce, {}, 1600000000);
    ADD_FAILURE() << "appended after the connection was lost";
  } catch (const convert::TargetError& e) {
    EXPECT_NE(std::string(e.what()).find("lost"), std::string::npos) << e.what();
  }
  target->close();
}

// A mail with a text body of `bytes` in lines of 78, with a Message-ID.
std::string textMail(const std::string& id, std::size_t bytes) {
  std::string body;
  while (body.size() < bytes) body += std::string(76, 'a' + static_cast<char>(body.size() / 78 % 26)) + "\r\n";
  return "From: a@example.test\r\nMessage-ID:\r\n <" + id + ">\r\nSubject: " + id + "\r\n\r\n" + body;
}

// Hands a message over in pieces of 100 bytes, as a message writer does.
std::function<void(const convert::MailboxSink&)> inPieces(const std::string& mail) {
  return [&mail](const convert::MailboxSink& sink) {
    for (std::size_t at = 0; at < mail.size(); at += 100) sink(std::string_view(mail).substr(at, 100));
  };
}

// The message goes out in full TLS records, whatever the pieces it is made
// in, and arrives as it was made: with a literal the server takes at once
// and with one it first says "+" to.
TEST_F(ImapTargetSave, PipedSendGoesOutInFullTlsRecords) {
  if (!startServer()) return;
  auto target = signIn();
  const auto inbox = target->createFolder(target->ipmRoot(), "Inbox", "IPF.Note");
  std::vector<Bytes> sent;
  for (const std::size_t size : {500'000u, 1'500'000u}) {
    SCOPED_TRACE(size);
    const std::string mail = textMail("records-" + std::to_string(size) + "@example.test", size);
    const auto before = target->wireCounts();
    target->append(inbox, mail.size(), inPieces(mail), {}, 1600000000);
    const auto after = target->wireCounts();
    const std::uint64_t bytes = after.bytes - before.bytes, writes = after.writes - before.writes;
    EXPECT_GT(bytes, mail.size());
    EXPECT_LT(bytes, mail.size() + 200);  // the command line and the CRLF after the message
    // Every write but the command line, the last one and the one after the
    // server's "+" is a full record.
    EXPECT_LE(writes, bytes / (16 * 1024) + 3) << writes;
    sent.emplace_back(mail.begin(), mail.end());
  }
  target->close();
  sortBytes(sent);
  EXPECT_EQ(storedMessages(*m_server), sent);
}

// The link goes down after the server had the whole message but before its
// answer came: after the reconnect the message is looked for by its
// Message-ID and sent again only when the server does not hold it, never
// twice, and the target notes what it did.
TEST_F(ImapTargetSave, PipedSendUnansweredAppendIsLookedForBeforeItIsSentAgain) {
  struct Case {
    const char* what;
    bool storedBeforeTheCut;  // else the stored message is taken away before the cut
    const char* note;
  };
  for (const Case c : {Case{"stored", true, "found on the server after reconnecting, not sent again"},
                       Case{"not stored", false, "not on the server after reconnecting, sent again"}}) {
    SCOPED_TRACE(c.what);
    if (!startServer()) return;
    TcpRelay relay(m_server->port());
    auto target = signIn(relay.port());
    const auto inbox = target->createFolder(target->ipmRoot(), "Inbox", "IPF.Note");
    const std::string first = textMail("first@example.test", 1000);
    target->append(inbox, first.size(), inPieces(first), {}, 1600000000);
    const std::string mail = textMail("unanswered@example.test", 200'000);
    // The relay's thread takes the mail away: it is given the folder, not
    // the server the test goes on to stop.
    relay.loseNextAnswerAfter(mail.size(), [c, mailDir = m_server->mailDir()] {
      if (c.storedBeforeTheCut) return;
      for (const auto& e : fs::recursive_directory_iterator(mailDir))
        if (e.is_regular_file() &&
            (e.path().parent_path().filename() == "new" || e.path().parent_path().filename() == "cur")) {
          std::ifstream in(e.path(), std::ios::binary);
          const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
          if (text.find("unanswered@example.test") != std::string::npos) fs::remove(e.path());
        }
    });
    target->append(inbox, mail.size(), inPieces(mail), {}, 1600000000);
    const auto notes = target->takeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("<unanswered@example.test> to INBOX"), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
    EXPECT_EQ(target->itemCount(inbox), 2u);
    target->close();
    std::vector<Bytes> want{Bytes(first.begin(), first.end()), Bytes(mail.begin(), mail.end())};
    sortBytes(want);
    EXPECT_EQ(storedMessages(*m_server), want);
    m_server.reset();
  }
}

// A message without a Message-ID cannot be looked for: when its answer is
// lost it fails, saying so, rather than risk being stored twice.
TEST_F(ImapTargetSave, AnUnansweredMessageWithoutAMessageIdIsNotSentAgain) {
  if (!startServer()) return;
  TcpRelay relay(m_server->port());
  auto target = signIn(relay.port());
  const auto inbox = target->createFolder(target->ipmRoot(), "Inbox", "IPF.Note");
  const std::string mail = "From: a@example.test\r\nSubject: no id\r\n\r\nbody\r\n";
  relay.loseNextAnswerAfter(mail.size(), {});
  try {
    target->append(inbox, mail, {}, 1600000000);
    ADD_FAILURE() << "taken without an answer";
  } catch (const convert::TargetError& e) {
    EXPECT_NE(std::string(e.what()).find("not sent again"), std::string::npos) << e.what();
  }
  target->close();
  EXPECT_EQ(storedMessages(*m_server).size(), 1u);
}

// With a server that takes literals at once (LITERAL+), small messages go
// out ahead of the answers to the ones before them; the answers, matched
// by tag, settle each in the order handed over, a refusal in the middle
// with the server's words.  More than the window's worth waits for room.
class PipelinedAppend : public ImapTargetSave {};

TEST_F(PipelinedAppend, AnswersSettleEachMailInOrderARefusalWithTheServersWords) {
  if (!startServer({.maxMailBytes = 20000})) return;
  auto target = signIn();
  const auto inbox = target->createFolder(target->ipmRoot(), "Inbox", "IPF.Note");
  EXPECT_TRUE(target->takesAhead(20000));
  EXPECT_FALSE(target->takesAhead(2'000'000));  // waits for the server's "+"
  std::vector<std::string> mails;
  for (int i = 0; i < 3 * static_cast<int>(convert::ImapTarget::kWindow); ++i)
    mails.push_back(textMail("ahead-" + std::to_string(i) + "@example.test", i % 9 == 4 ? 30000 : 500));
  std::vector<Bytes> want;
  for (const auto& m : mails) {
    target->appendAhead(inbox, m, {}, 1600000000);
    if (m.size() < 20000) want.emplace_back(m.begin(), m.end());
  }
  const auto settled = target->takeSettled(true);
  ASSERT_EQ(settled.size(), mails.size());
  for (std::size_t i = 0; i < mails.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(settled[i].notes.empty());
    if (mails[i].size() < 20000)
      EXPECT_EQ(settled[i].error, "");
    else
      EXPECT_EQ(settled[i].error.rfind("APPEND: NO [LIMIT] Mail size is larger than the maximum size", 0), 0u)
          << settled[i].error;
  }
  EXPECT_EQ(target->itemCount(inbox), want.size());
  EXPECT_TRUE(target->takeSettled(true).empty());
  target->close();
  sortBytes(want);
  EXPECT_EQ(storedMessages(*m_server), want);
}

// The link goes down while several messages wait for their answers: after
// the one reconnect each is looked for by its Message-ID, in the order
// handed over, and sent again only when the server does not hold it; one
// without a Message-ID fails rather than risk a second copy.  The messages
// went out with no answer coming at all: none waited for the one before.
TEST_F(PipelinedAppend, AnswersLostWithSeveralInFlightAreLookedForOneByOne) {
  if (!startServer()) return;
  TcpRelay relay(m_server->port());
  auto target = signIn(relay.port());
  const auto inbox = target->createFolder(target->ipmRoot(), "Inbox", "IPF.Note");
  const std::string first = textMail("before@example.test", 1000);
  target->append(inbox, first, {}, 1600000000);
  const std::string stored = textMail("stored@example.test", 3000);
  const std::string lost = textMail("lost@example.test", 3000);
  const std::string noId = "From: a@example.test\r\nSubject: no id\r\n\r\nbody\r\n";
  relay.holdAnswers();
  for (const std::string* m : {&stored, &lost, &noId}) target->appendAhead(inbox, *m, {}, 1600000000);
  // Once the server holds all three, the one to be lost is taken away and
  // the link cut.
  const auto files = [&] {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(m_server->mailDir()))
      if (e.is_regular_file() &&
          (e.path().parent_path().filename() == "new" || e.path().parent_path().filename() == "cur"))
        out.push_back(e.path());
    return out;
  };
  for (int i = 0; i < 3000 && files().size() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(files().size(), 4u);
  for (const auto& f : files()) {
    std::ifstream in(f, std::ios::binary);
    if (std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}.find("lost@example.test") !=
        std::string::npos)
      fs::remove(f);
  }
  relay.cut();
  const auto settled = target->takeSettled(true);
  ASSERT_EQ(settled.size(), 3u);
  EXPECT_EQ(settled[0].error, "");
  ASSERT_EQ(settled[0].notes.size(), 1u);
  EXPECT_NE(settled[0].notes[0].find("<stored@example.test> to INBOX before the connection dropped; found on the "
                                     "server after reconnecting, not sent again"),
            std::string::npos)
      << settled[0].notes[0];
  EXPECT_EQ(settled[1].error, "");
  ASSERT_EQ(settled[1].notes.size(), 1u);
  EXPECT_NE(settled[1].notes[0].find("<lost@example.test> to INBOX before the connection dropped; not on the server "
                                     "after reconnecting, sent again"),
            std::string::npos)
      << settled[1].notes[0];
  EXPECT_NE(settled[2].error.find("without a Message-ID it cannot be looked for: not sent again"), std::string::npos)
      << settled[2].error;
  EXPECT_EQ(target->itemCount(inbox), 3u);
  target->close();
  std::vector<Bytes> want;
  for (const std::string* m : {&first, &stored, &lost, &noId}) want.emplace_back(m->begin(), m->end());
  sortBytes(want);
  EXPECT_EQ(storedMessages(*m_server), want);
}

// A server that does not take literals at once gets one mail at a time,
// each answered before the next goes: the upload's counts are the same.
TEST_F(PipelinedAppend, AServerWithoutLiteralPlusGetsOneMailAtATime) {
  QM_REQUIRE_FIXTURE(source, "ost/aspose-net__SampleOstFile.ost");
  if (!startServer({.capability = "IMAP4rev1 SASL-IR ID ENABLE IDLE NAMESPACE UIDPLUS CHILDREN LIST-EXTENDED "
                                  "SPECIAL-USE UNSELECT"}))
    return;
  {
    auto target = signIn();
    EXPECT_FALSE(target->takesAhead(100));
    target->close();
  }
  const auto r = upload(source, passwordArgs());
  ASSERT_EQ(r.status, 0) << r.out << m_server->log();
  const SourceMails expected = sourceMails(source);
  EXPECT_NE(r.out.find("items written: " + std::to_string(expected.mails.size()) + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(mailboxMails(*m_server).size(), expected.mails.size());
}

// The server goes away in the middle of an upload: the result line says
// why the save failed.
TEST_F(ImapSave, AServerKilledMidUploadSaysWhy) {
  QM_REQUIRE_FIXTURE(source, "ost/aspose-net__SampleOstFile.ost");
  if (!startServer()) return;
  TcpRelay relay(m_server->port());
  std::atomic<bool> stopped{false};
  relay.onClientBytes([&](std::uint64_t total) {
    if (total > 60'000 && !stopped.exchange(true)) m_server->stop();
  });
  const auto r = shell(quoted(qmtoolPath()) + " convert --btree " + quoted(source) +
                       " --to imap --server 127.0.0.1:" + std::to_string(relay.port()) + " " + passwordArgs());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(stopped);
  EXPECT_NE(r.out.find("result: failed: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not written, the last: The connection to the server is lost: Cannot connect to 127.0.0.1:"),
            std::string::npos)
      << r.out;
}

// Servers that do not take the connection as asked: the error says what
// happened and what to try.
TEST(ImapFakeServer, ConnectFailuresSayWhatToTry) {
  struct Case {
    const char* what;
    mailstore::remote::TlsMode tls;
    std::string greeting;  // empty: says nothing at all
    std::vector<const char*> expected;
  };
  const Case cases[] = {
      {"STARTTLS refused",
       mailstore::remote::TlsMode::StartTls,
       "* OK [CAPABILITY IMAP4rev1 STARTTLS AUTH=PLAIN] ready\r\n",
       {"the server refused STARTTLS (", "NO not here)"}},
      {"TLS asked of a plain server",
       mailstore::remote::TlsMode::Implicit,
       "* OK [CAPABILITY IMAP4rev1] ready\r\n",
       {"the server greets in plain text", "give it as imap://127.0.0.1:"}},
      {"no greeting",
       mailstore::remote::TlsMode::StartTls,
       "",
       {"the server sent no greeting within 15 s", "give it as imaps://127.0.0.1:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    std::thread server([&] {
      const int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) return;
      auto say = [&](const std::string& s) { (void)!::write(client, s.data(), s.size()); };
      if (!c.greeting.empty()) say(c.greeting);
      char buf[1024];
      std::string pending;
      for (ssize_t n; (n = ::read(client, buf, sizeof buf)) > 0;) {
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t eol; (eol = pending.find("\r\n")) != std::string::npos; pending.erase(0, eol + 2)) {
          const std::string line = pending.substr(0, eol);
          const std::string tag = line.substr(0, line.find(' '));
          if (line.find("CAPABILITY") != std::string::npos)
            say("* CAPABILITY IMAP4rev1 STARTTLS AUTH=PLAIN\r\n" + tag + " OK done\r\n");
          else if (line.find("STARTTLS") != std::string::npos)
            say(tag + " NO not here\r\n");
          else
            say(tag + " BAD no\r\n");
        }
      }
      ::close(client);
    });
    mailstore::remote::MailboxAccount account;
    account.host = "127.0.0.1";
    account.port = ntohs(a.sin_port);
    account.tls = c.tls;
    account.user = "alice@example.test";
    mailstore::remote::ImapMailbox mailbox(account);
    const mailstore::remote::Secret secret("fake-Secret-1");
    try {
      mailbox.connect(secret);
      ADD_FAILURE() << "connected";
    } catch (const mailstore::remote::RemoteError& e) {
      EXPECT_EQ(e.kind(), mailstore::remote::RemoteError::Kind::Connect) << e.what();
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("Cannot connect to 127.0.0.1:" + std::to_string(account.port) + ": ", 0), 0u) << text;
      for (const char* x : c.expected) EXPECT_NE(text.find(x), std::string::npos) << text;
    }
    mailbox.disconnect();
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    server.join();
  }
}

TEST(RemoteResultNotice, SaysSuccessOnlyWhenEveryItemWent) {
  using convert::SaveTarget;
  struct Case {
    SaveTarget type;
    convert::SaveCounts counts;
    const char* text;
  };
  const Case cases[] = {
      {SaveTarget::Office365, {5, 0, 0, false}, "Data successfully exported to Office 365."},
      {SaveTarget::Exchange, {5, 0, 0, false}, "Data successfully exported to Exchange Mailbox."},
      {SaveTarget::Exchange, {5, 0, 0, true}, "Export to Exchange Mailbox aborted."},
      {SaveTarget::Office365, {5, 2, 0, false}, "5 items exported to Office 365.\n2 items could not be exported"},
      {SaveTarget::Exchange, {5, 0, 3, false}, "5 items exported to Exchange Mailbox.\n3 items left out"},
  };
  for (const auto& c : cases) {
    const std::string text = convert::remoteResultNotice(c.type, c.counts);
    EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    if (c.counts.failed || c.counts.leftOut || c.counts.stopped)
      EXPECT_EQ(text.find("successfully"), std::string::npos);
  }
}

TEST(ImapServerNames, HostAndPortAreParsed) {
  using mailstore::remote::parseServer;
  EXPECT_EQ(parseServer("outlook.office365.com"),
            std::make_pair(std::string("outlook.office365.com"), std::uint16_t{993}));
  EXPECT_EQ(parseServer(" mail.example.test:143 "),
            std::make_pair(std::string("mail.example.test"), std::uint16_t{143}));
  EXPECT_EQ(parseServer("[::1]:1143"), std::make_pair(std::string("::1"), std::uint16_t{1143}));
  for (const char* bad : {"", ":993", "host:0", "host:65536", "host:", "host:12x", "::1", "a b"})
    EXPECT_FALSE(parseServer(bad)) << bad;
  EXPECT_EQ(mailstore::remote::sanitizeFolderName("a/b\tc", '/'), "a_bc");
  using mailstore::remote::TlsMode;
  struct Url {
    const char* text;
    const char* host;
    std::uint16_t port;
    TlsMode tls;
  };
  for (const Url u : {Url{"imaps://mail.example.test:1993", "mail.example.test", 1993, TlsMode::Implicit},
                      Url{"IMAPS://mail.example.test/", "mail.example.test", 993, TlsMode::Implicit},
                      Url{"imap://mail.example.test:993", "mail.example.test", 993, TlsMode::StartTls},
                      Url{" imap://[::1] ", "::1", 143, TlsMode::StartTls},
                      Url{"mail.example.test:1143", "mail.example.test", 1143, TlsMode::ByPort}}) {
    SCOPED_TRACE(u.text);
    const auto parsed = mailstore::remote::parseServerAddress(u.text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->host, u.host);
    EXPECT_EQ(parsed->port, u.port);
    EXPECT_EQ(parsed->tls, u.tls);
  }
  for (const char* bad :
       {"pop3://host", "imaps://", "imaps://user@host", "imaps://host/INBOX", "imaps://host:0", "://host"})
    EXPECT_FALSE(mailstore::remote::parseServerAddress(bad)) << bad;
  EXPECT_EQ(mailstore::remote::sanitizeFolderName("", '.'), "Unnamed");
}

}  // namespace
}  // namespace qm::test
