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
    ASSERT_TRUE(realm_.start()) << realm_.log();
    // alice@EXAMPLE.TEST lower-cased is the server's user.
    ASSERT_TRUE(realm_.addPrincipal("alice", temp_ / "alice.keytab")) << realm_.log();
    ASSERT_TRUE(realm_.addPrincipal("imap/127.0.0.1", temp_ / "imap.keytab")) << realm_.log();
    ASSERT_EQ(run(quoted(qmtoolPath()) + " make-store " + quoted(temp_ / "source.pst") +
                  " --layout unicode --folders 3 --items 6"),
              0);
  }

  bool startServer(bool gssapi) {
    DovecotServer::Options options;
    if (gssapi) {
      options.gssapiKeytab = temp_ / "imap.keytab";
      options.krb5Config = realm_.krb5Config();
    }
    server_ = std::make_unique<DovecotServer>(options);
    const bool ok = server_->start();
    EXPECT_TRUE(ok) << server_->log();
    return ok;
  }

  // qmtool's upload with the Kerberos ticket of `cache`, and no password.
  CommandOutput upload(const fs::path& cache) {
    return shell(realm_.env() + "KRB5CCNAME=FILE:" + quoted(cache) + " LC_ALL=C.UTF-8 " + quoted(qmtoolPath()) +
                 " convert " + quoted(temp_ / "source.pst") + " --to imap --server imap://" + server_->server() +
                 " --user " + DovecotServer::kUser + " --gssapi --ca-file " + quoted(server_->caFile()));
  }

  // The subjects of the source's mails, as `qmtool list` gives them.
  std::vector<std::string> sourceSubjects() {
    const auto r = shell("LC_ALL=C.UTF-8 " + quoted(qmtoolPath()) + " list " + quoted(temp_ / "source.pst"));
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
    const auto r = shell("python3 " + quoted(script) + " 127.0.0.1 " + std::to_string(server_->port()) + " " +
                         quoted(server_->caFile()) + " " + DovecotServer::kUser + " " + DovecotServer::kPassword);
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

  TempDir temp_{"qm-gssapi"};
  KerberosRealm realm_;
  std::unique_ptr<DovecotServer> server_;
};

TEST_F(ImapKerberos, TheTicketSignsInWithNoPasswordAndTheMailsArrive) {
  if (!startServer(true)) return;
  const fs::path cache = temp_ / "ccache";
  ASSERT_EQ(realm_.kinit("alice", temp_ / "alice.keytab", cache), "");

  const auto r = upload(cache);
  ASSERT_EQ(r.status, 0) << r.out << server_->log() << realm_.log();
  const auto expected = sourceSubjects();
  ASSERT_FALSE(expected.empty());
  EXPECT_NE(r.out.find("items written: " + std::to_string(expected.size()) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("result: saved"), std::string::npos) << r.out;
  EXPECT_EQ(mailboxSubjects(), expected);
  // Signed in by GSSAPI as the principal, not by any password.
  EXPECT_NE(server_->log().find("Login: user=<alice@example.test>, method=GSSAPI"), std::string::npos)
      << server_->log();
}

TEST_F(ImapKerberos, FailuresSayWhatIsWrongWithTheTicketOrTheServer) {
  const fs::path expired = temp_ / "expired-ccache";
  ASSERT_EQ(realm_.kinit("alice", temp_ / "alice.keytab", expired, "2s"), "");
  const fs::path valid = temp_ / "ccache";
  ASSERT_EQ(realm_.kinit("alice", temp_ / "alice.keytab", valid), "");
  // Waited for, not timed: the ticket of two seconds runs out.
  for (int i = 0; i < 300 && realm_.ticketValid(expired); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(realm_.ticketValid(expired));

  struct Case {
    const char* name;
    bool serverOffersGssapi;
    fs::path cache;
    const char* expected;
  };
  const Case cases[] = {
      {"no ticket", true, temp_ / "no-such-ccache", "No Kerberos ticket: run kinit"},
      {"expired ticket", true, expired, "The Kerberos ticket has expired: run kinit"},
      {"server without GSSAPI", false, valid, "The server does not offer GSSAPI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!startServer(c.serverOffersGssapi)) return;
    const auto r = upload(c.cache);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("result: failed: Can't continue! Login to Exchange Mailbox failed. " + std::string(c.expected)),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("refused the sign-in"), std::string::npos) << r.out;
    EXPECT_TRUE(mailboxSubjects().empty());
  }
}

}  // namespace
}  // namespace qm::test
