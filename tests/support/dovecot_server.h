// A Dovecot IMAP server of the test's own: configuration, maildir, users,
// TLS certificate (self-signed, made with openssl) and OAuth 2.0 key are
// made in a temporary folder, and `dovecot -F` listens on 127.0.0.1 at a
// free port with STARTTLS (and, when asked, on a second port with TLS from
// the first byte).  Users: "alice@example.test" (password), the
// master user "admin@example.test" (signs in for alice with PLAIN's
// authorization identity), and bearer tokens (HS256, validated by Dovecot
// itself) for any user; when asked, Kerberos sign-ins (SASL GSSAPI) with a
// service keytab, the user being the principal lower-cased.  Tests skip when
// dovecot or openssl is missing (or dovecot-gssapi, for Kerberos).
#pragma once

#include <gnutls/crypto.h>
#include <pwd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace qm::test {

inline std::string base64Url(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += {k[(v >> 18) & 63], k[(v >> 12) & 63], k[(v >> 6) & 63], k[v & 63]};
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {k[(v >> 18) & 63], k[(v >> 12) & 63]};
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {k[(v >> 18) & 63], k[(v >> 12) & 63], k[(v >> 6) & 63]};
  }
  return out;
}

struct DovecotOptions {
  // Mails larger than this are refused by the quota plugin (0: no limit).
  std::uint64_t maxMailBytes = 0;
  // A second listener with TLS from the first byte (IMAPS) on this port
  // (0: none).  993 needs the right to bind low ports.
  std::uint16_t implicitTlsPort = 0;
  // What the server says it can do once signed in, in place of its own
  // list (empty: its own).
  std::string capability;
  // GSSAPI sign-ins with the service principal's keytab, its Kerberos
  // library reading `krb5Config` (both copied where the server's own user
  // reads them; both empty: no GSSAPI).
  std::filesystem::path gssapiKeytab;
  std::filesystem::path krb5Config;
};

class DovecotServer {
 public:
  using Options = DovecotOptions;
  static constexpr const char* kUser = "alice@example.test";
  static constexpr const char* kPassword = "alice-Secret-7";
  static constexpr const char* kAdmin = "admin@example.test";
  static constexpr const char* kAdminPassword = "admin-Secret-9";

  // Whether this process may listen on `port` (low ports need the right).
  static bool canListenOn(std::uint16_t port) { return qm::test::canListenOn(port); }

  // Why the server cannot run here; empty when it can.
  static std::string unavailable() {
    if (!std::filesystem::exists("/usr/sbin/dovecot") && !haveTool("dovecot")) return "dovecot not installed";
    if (!haveTool("openssl")) return "openssl not installed";
    if (!::getpwnam("dovecot") || !::getpwnam("dovenull")) return "the dovecot and dovenull users do not exist";
    return {};
  }
  // Why GSSAPI sign-ins cannot be offered here; empty when they can.
  static std::string gssapiUnavailable() {
    if (std::string why = unavailable(); !why.empty()) return why;
    if (!std::filesystem::exists("/usr/lib/dovecot/modules/auth/libmech_gssapi.so"))
      return "dovecot-gssapi not installed";
    return {};
  }

  DovecotServer() = default;
  explicit DovecotServer(Options options) : m_options(options) {}
  ~DovecotServer() { stop(); }
  DovecotServer(const DovecotServer&) = delete;
  DovecotServer& operator=(const DovecotServer&) = delete;

  // Writes everything and starts the server; false (with log()) when it
  // does not listen within ten seconds.
  bool start() {
    namespace fs = std::filesystem;
    const fs::path d = m_dir.path;
    fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
    fs::create_directories(d / "run");
    fs::create_directories(d / "mail");
    fs::create_directories(d / "home");
    fs::create_directories(d / "keys/default/HS256");
    const passwd* mailUser = ::getpwnam("dovecot");
    if (!mailUser) return false;
    for (const char* sub : {"mail", "home"})
      if (::chown((d / sub).c_str(), mailUser->pw_uid, mailUser->pw_gid) != 0) return false;
    if (run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + quoted(d / "key.pem") + " -out " +
            quoted(d / "cert.pem") +
            " -days 2 -subj '/CN=Quillmark Test IMAP' -addext "
            "'subjectAltName=IP:127.0.0.1,DNS:localhost'") != 0)
      return false;
    write(d / "passwd", std::string(kUser) + ":{PLAIN}" + kPassword + "\n");
    write(d / "master", std::string(kAdmin) + ":{PLAIN}" + kAdminPassword + "\n");
    // The HS256 key, base64 as Dovecot's key dictionary holds it.
    write(d / "keys/default/HS256/default", std::string("cXVpbGxtYXJrLXRlc3Qtb2F1dGgta2V5LTAxMjM0NTY3"));
    write(d / "oauth2.conf", "introspection_mode = local\nlocal_validation_key_dict = fs:posix:prefix=" +
                                 (d / "keys").string() + "/\nusername_attribute = sub\n");
    const bool gssapi = !m_options.gssapiKeytab.empty();
    if (gssapi) {
      std::error_code ec;
      fs::copy_file(m_options.gssapiKeytab, d / "imap.keytab", fs::copy_options::overwrite_existing, ec);
      if (ec || ::chown((d / "imap.keytab").c_str(), mailUser->pw_uid, mailUser->pw_gid) != 0) return false;
      fs::copy_file(m_options.krb5Config, d / "krb5.conf", fs::copy_options::overwrite_existing, ec);
      if (ec) return false;
      fs::permissions(d / "krb5.conf", fs::perms::others_read, fs::perm_options::add);
    }
    m_port = freeTcpPort();
    std::ostringstream c;
    c << "protocols = imap\nlisten = 127.0.0.1\n"
      << "base_dir = " << (d / "run").string() << "\nstate_dir = " << (d / "state").string() << "\n"
      << "log_path = " << (d / "dovecot.log").string() << "\n"
      << "ssl = yes\nssl_cert = <" << (d / "cert.pem").string() << "\nssl_key = <" << (d / "key.pem").string() << "\n"
      << "disable_plaintext_auth = yes\nauth_mechanisms = plain login xoauth2 oauthbearer" << (gssapi ? " gssapi" : "")
      << "\n"
      << "auth_failure_delay = 0\n";
    if (gssapi)
      c << "auth_krb5_keytab = " << (d / "imap.keytab").string() << "\nauth_gssapi_hostname = \"$ALL\"\n"
        << "import_environment = $import_environment KRB5_CONFIG=" << (d / "krb5.conf").string() << "\n";
    c
        // The listening port of each sign-in, to tell which listener took it.
        << "login_log_format_elements = user=<%u> method=%m rip=%r lip=%l lport=%{local_port} mpid=%e %c\n"
        << "default_login_user = dovenull\ndefault_internal_user = dovecot\nfirst_valid_uid = 1\n"
        << "mail_location = maildir:" << (d / "mail").string() << "/%u\n"
        << "namespace inbox {\n  inbox = yes\n  separator = /\n";
    for (const auto& [name, use] :
         {std::pair{"Sent", "\\Sent"}, {"Trash", "\\Trash"}, {"Drafts", "\\Drafts"}, {"Junk", "\\Junk"}})
      c << "  mailbox " << name << " {\n    special_use = " << use << "\n    auto = subscribe\n  }\n";
    c << "}\n";
    if (!m_options.capability.empty()) c << "imap_capability = " << m_options.capability << "\n";
    if (m_options.maxMailBytes) {
      c << "mail_plugins = $mail_plugins quota\nplugin {\n  quota = maildir:User quota\n"
        << "  quota_max_mail_size = " << m_options.maxMailBytes << "\n}\n";
    }
    c << "passdb {\n  driver = passwd-file\n  master = yes\n  args = " << (d / "master").string()
      << "\n  pass = yes\n}\n"
      << "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = " << (d / "oauth2.conf").string()
      << "\n}\n"
      << "passdb {\n  driver = passwd-file\n  args = " << (d / "passwd").string() << "\n}\n"
      << "userdb {\n  driver = static\n  args = uid=dovecot gid=dovecot home=" << (d / "home").string() << "/%u\n}\n"
      << "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = " << m_port
      << "\n  }\n  inet_listener imaps {\n    port = " << m_options.implicitTlsPort << "\n    ssl = yes\n  }\n}\n"
      << "service anvil {\n  chroot =\n}\n";
    write(d / "dovecot.conf", c.str());
    std::vector<std::uint16_t> ports{m_port};
    if (m_options.implicitTlsPort) ports.push_back(m_options.implicitTlsPort);
    return m_process.start({"dovecot", "-F", "-c", (d / "dovecot.conf").string()}, d / "stdout.txt", ports);
  }

  // Stops the server and every process it started (the sessions of
  // connected clients too), as a server that goes away does.
  void stop() { m_process.stop(); }

  std::uint16_t port() const { return m_port; }
  std::string server() const { return "127.0.0.1:" + std::to_string(m_port); }
  std::filesystem::path caFile() const { return m_dir.path / "cert.pem"; }
  std::filesystem::path mailDir() const { return m_dir.path / "mail"; }
  const std::filesystem::path& dir() const { return m_dir.path; }

  std::string log() const {
    std::ifstream in(m_dir.path / "dovecot.log");
    std::stringstream s;
    s << in.rdbuf();
    std::ifstream out(m_dir.path / "stdout.txt");
    s << out.rdbuf();
    return s.str();
  }

  // A bearer token for `user` that Dovecot's oauth2 passdb accepts (signed
  // with the test key, valid for an hour).
  std::string tokenFor(const std::string& user) const {
    const std::string header = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const long now = static_cast<long>(std::time(nullptr));
    const std::string payload = base64Url(R"({"sub":")" + user + R"(","iat":)" + std::to_string(now) + R"(,"nbf":)" +
                                          std::to_string(now - 60) + R"(,"exp":)" + std::to_string(now + 3600) + "}");
    const std::string key = "quillmark-test-oauth-key-01234567";
    const std::string signingInput = header + "." + payload;
    unsigned char mac[32];
    gnutls_hmac_fast(GNUTLS_MAC_SHA256, key.data(), key.size(), signingInput.data(), signingInput.size(), mac);
    return signingInput + "." + base64Url(std::string(reinterpret_cast<char*>(mac), sizeof mac));
  }

 private:
  static void write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }

  Options m_options;
  TempDir m_dir{"qm-dovecot"};
  std::uint16_t m_port = 0;
  ServerProcess m_process;
};

}  // namespace qm::test
