// A Kerberos realm of the test's own: an MIT KDC (`krb5kdc -n`) on
// 127.0.0.1 at a free port, its database, stash, krb5.conf and keytabs in a
// temporary folder.  Principals are made with `kadmin.local` (random keys,
// written to a keytab) and tickets got with `kinit -k` into a credential
// cache named by the caller, so nothing reads or writes the system's
// Kerberos files: every command is given KRB5_CONFIG (and the KDC its
// KRB5_KDC_PROFILE) on its own command line.  Tests skip when the programs
// are missing.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/fixtures.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace qm::test {

class KerberosRealm {
 public:
  // The realm whose lower-cased principals are the test server's users
  // ("alice@EXAMPLE.TEST" signs in as alice@example.test).
  static constexpr const char* kRealm = "EXAMPLE.TEST";

  // Why a realm cannot run here; empty when it can.
  static std::string unavailable() {
    for (const char* tool : {"krb5kdc", "kdb5_util", "kadmin.local", "kinit", "klist"})
      if (program(tool).empty()) return std::string(tool) + " not installed (krb5-kdc, krb5-admin-server, krb5-user)";
    return {};
  }

  KerberosRealm() = default;
  ~KerberosRealm() { stop(); }
  KerberosRealm(const KerberosRealm&) = delete;
  KerberosRealm& operator=(const KerberosRealm&) = delete;

  // Makes the database and starts the KDC; false (with log()) when it does
  // not listen within ten seconds.
  bool start() {
    namespace fs = std::filesystem;
    const fs::path d = m_dir.path;
    m_port = freeTcpPort();
    const std::string at = "127.0.0.1:" + std::to_string(m_port);
    std::ofstream(d / "krb5.conf") << "[libdefaults]\n  default_realm = " << kRealm
                                   << "\n  dns_lookup_kdc = false\n  dns_lookup_realm = false\n"
                                      "  dns_canonicalize_hostname = false\n  rdns = false\n"
                                      // TCP only: the port was found free for TCP.
                                      "  udp_preference_limit = 1\n"
                                   << "[realms]\n  " << kRealm << " = {\n    kdc = " << at << "\n  }\n";
    std::ofstream(d / "kdc.conf") << "[kdcdefaults]\n  kdc_listen = " << at << "\n  kdc_tcp_listen = " << at
                                  << "\n[realms]\n  " << kRealm
                                  << " = {\n    database_name = " << (d / "principal").string()
                                  << "\n    key_stash_file = " << (d / "stash").string()
                                  << "\n    acl_file = " << (d / "kadm5.acl").string() << "\n  }\n"
                                  << "[logging]\n  kdc = FILE:" << (d / "kdc.log").string() << "\n";
    if (run(env() + program("kdb5_util") + " -r " + kRealm + " create -s -P quillmark-master-key") != 0) return false;
    return m_process.start(
        {program("krb5kdc"), "-n"}, d / "kdc.out", {m_port},
        {{"KRB5_CONFIG", (d / "krb5.conf").string()}, {"KRB5_KDC_PROFILE", (d / "kdc.conf").string()}});
  }

  void stop() { m_process.stop(); }

  // A principal ("alice", "imap/127.0.0.1") with a random key, written to
  // `keytab`.
  bool addPrincipal(const std::string& name, const std::filesystem::path& keytab) {
    const std::string principal = name + "@" + kRealm;
    return run(env() + program("kadmin.local") + " -r " + kRealm + " -q 'addprinc -randkey " + principal + "'") == 0 &&
           run(env() + program("kadmin.local") + " -r " + kRealm + " -q 'ktadd -k " + keytab.string() + " " +
               principal + "'") == 0;
  }

  // A ticket for `name` from its keytab into the cache `cache` (a file), for
  // `lifetime` (kinit's form, "10h", "1s"); kinit's output when it failed.
  std::string kinit(const std::string& name, const std::filesystem::path& keytab, const std::filesystem::path& cache,
                    const std::string& lifetime = "10h") const {
    const std::string log = (m_dir.path / "kinit.out").string();
    const int status =
        std::system((env() + "KRB5CCNAME=FILE:" + cache.string() + " " + program("kinit") + " -l " + lifetime +
                     " -k -t " + quoted(keytab) + " " + name + "@" + kRealm + " >" + log + " 2>&1")
                        .c_str());
    if (status == 0) return {};
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    return "kinit failed: " + s.str();
  }

  // Whether the cache holds a ticket that has not expired (klist -s).
  bool ticketValid(const std::filesystem::path& cache) const {
    return run(env() + "KRB5CCNAME=FILE:" + cache.string() + " " + program("klist") + " -s") == 0;
  }

  // "KRB5_CONFIG=… KRB5_KDC_PROFILE=… ", to put before a command.
  std::string env() const {
    return "KRB5_CONFIG=" + quoted(krb5Config()) + " KRB5_KDC_PROFILE=" + quoted(m_dir.path / "kdc.conf") + " ";
  }
  std::filesystem::path krb5Config() const { return m_dir.path / "krb5.conf"; }
  const std::filesystem::path& dir() const { return m_dir.path; }

  std::string log() const {
    std::stringstream s;
    for (const char* name : {"kdc.log", "kdc.out"}) {
      std::ifstream in(m_dir.path / name);
      s << in.rdbuf();
    }
    return s.str();
  }

 private:
  // The program's path: the administration programs live in /usr/sbin,
  // which a user's PATH may not hold.
  static std::string program(const char* name) {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/"})
      if (::access((std::string(folder) + name).c_str(), X_OK) == 0) return std::string(folder) + name;
    return haveTool(name) ? std::string(name) : std::string();
  }

  TempDir m_dir{"qm-kdc"};
  std::uint16_t m_port = 0;
  ServerProcess m_process;
};

}  // namespace qm::test
