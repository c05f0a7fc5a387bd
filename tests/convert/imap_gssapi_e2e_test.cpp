// Kerberos sign-in (SASL GSSAPI) to a mailbox, end to end: a KDC and a
// Dovecot that offers GSSAPI, both the test's own on loopback.  qmtool
// uploads a generated store with no password, only the ticket kinit put in a
// cache of the test's own, and Python's imaplib reads the mailbox back.  A
// missing or expired ticket and a server without GSSAPI are said as such.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/dovecot_server.h"
#include "support/fixtures.h"
#include "support/kerberos_realm.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class ImapKerberos : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = KerberosRealm::unavailable(); !why.empty()) GTEST_SKIP() << why;
    if (const std::string why = DovecotServer::gssapiUnavailable(); !why.empty()) GTEST_SKIP() << why;
    if (!haveTool("python3")) GTEST_SKIP() << "python3 missing";
    ASSERT_TRUE(m_realm.start()) << m_realm.log();
    // alice@EXAMPLE.TEST lower-cased is the server's user.
    ASSERT_TRUE(m_realm.addPrincipal("alice", m_temp / "alice.keytab")) << m_realm.log();
    ASSERT_TRUE(m_realm.addPrincipal("imap/127.0.0.1", m_temp / "imap.keytab")) << m_realm.log();
    ASSERT_EQ(run(quoted(qmtoolPath()) + " make-store " + quoted(m_temp / "source.pst") +
                  " --layout unicode --folders 3 --items 6"),
              0);
  }

  bool startServer(bool gssapi) {
    DovecotServer::Options options;
    if (gssapi) {
      options.gssapiKeytab = m_temp / "imap.keytab";
      options.krb5Config = m_realm.krb5Config();
    }
    m_server = std::make_unique<DovecotServer>(options);
    const bool ok = m_server->start();
    EXPECT_TRUE(ok) << m_server->log();
    return ok;
  }

  // qmtool's upload with the Kerberos ticket of `cache`, and no password.
  CommandOutput upload(const fs::path& cache) {
    return shell(m_realm.env() + "KRB5CCNAME=FILE:" + quoted(cache) + " LC_ALL=C.UTF-8 " + quoted(qmtoolPath()) +
                 " convert " + quoted(m_temp / "source.pst") + " --to imap --server imap://" + m_server->server() +
                 " --user " + DovecotServer::kUser + " --gssapi --ca-file " + quoted(m_server->caFile()));
  }

  // The subjects of the source's mails, as `qmtool list` gives them.
  std::vector<std::string> sourceSubjects() {
    const auto r = shell("LC_ALL=C.UTF-8 " + quoted(qmtoolPath()) + " list " + quoted(m_temp / "source.pst"));
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> out;
    for (const auto& line : lines(r.out)) {
      if (line.find(" mail \"") == std::string::npos) continue;
      const auto at = line.find("subject=\"");
      if (at == std::string::npos) continue;
      const auto from = at + 9;
      out.push_back(line.substr(from, line.find('"', from) - from));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The subjects in the mailbox, read with the user's password by imaplib.
  std::vector<std::string> mailboxSubjects() {
    const fs::path script = fs::path(__FILE__).parent_path() / "imap_listing.py";
    const auto r = shell("python3 " + quoted(script) + " 127.0.0.1 " + std::to_string(m_server->port()) + " " +
                         quoted(m_server->caFile()) + " " + DovecotServer::kUser + " " + DovecotServer::kPassword);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> out;
    for (const auto& line : lines(r.out)) {
      std::vector<std::string> f;
      std::size_t at = 0;
      for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
        f.push_back(line.substr(at, tab - at));
      if (f.size() >= 4) out.push_back(f[3]);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir m_temp{"qm-gssapi"};
  KerberosRealm m_realm;
  std::unique_ptr<DovecotServer> m_server;
};

TEST_F(ImapKerberos, TheTicketSignsInWithNoPasswordAndTheMailsArrive) {
  if (!startServer(true)) return;
  const fs::path cache = m_temp / "ccache";
  ASSERT_EQ(m_realm.kinit("alice", m_temp / "alice.keytab", cache), "");

  const auto r = upload(cache);
  ASSERT_EQ(r.status, 0) << r.out << m_server->log() << m_realm.log();
  const auto expected = sourceSubjects();
  ASSERT_FALSE(expected.empty());
  EXPECT_NE(r.out.find("items written: " + std::to_string(expected.size()) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result: saved"), std::string::npos) << r.out;
  EXPECT_EQ(mailboxSubjects(), expected);
  // Signed in by GSSAPI as the principal, not by any password.
  EXPECT_NE(m_server->log().find("Login: user=<alice@example.test>, method=GSSAPI"), std::string::npos)
      << m_server->log();
}

TEST_F(ImapKerberos, FailuresSayWhatIsWrongWithTheTicketOrTheServer) {
  const fs::path expired = m_temp / "expired-ccache";
  ASSERT_EQ(m_realm.kinit("alice", m_temp / "alice.keytab", expired, "2s"), "");
  const fs::path valid = m_temp / "ccache";
  ASSERT_EQ(m_realm.kinit("alice", m_temp / "alice.keytab", valid), "");
  // Waited for, not timed: the ticket of two seconds runs out.
  for (int i = 0; i < 300 && m_realm.ticketValid(expired); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(m_realm.ticketValid(expired));

  struct Case {
    const char* name;
    bool serverOffersGssapi;
    fs::path cache;
    const char* expected;
  };
  const Case cases[] = {
      {"no ticket", true, m_temp / "no-such-ccache", "No Kerberos ticket: run kinit"},
      {"expired ticket", true, expired, "The Kerberos ticket has expired: run kinit"},
      {"server without GSSAPI", false, valid, "The server does not offer GSSAPI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!startServer(c.serverOffersGssapi)) return;
    const auto r = upload(c.cache);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(
        r.out.find("result: failed: Can't continue! Login to Exchange Mailbox failed. " + std::string(c.expected)),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("refused the sign-in"), std::string::npos) << r.out;
    EXPECT_TRUE(mailboxSubjects().empty());
  }
}

}  // namespace
}  // namespace qm::test
