#include "mailstore/remote/imap_mailbox.h"

#include <gnutls/x509.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>

#include <vmime/net/imap/IMAPConnection.hpp>
#include <vmime/net/imap/IMAPStore.hpp>
#include <vmime/net/imap/IMAPUtils.hpp>
#include <vmime/net/timeoutHandler.hpp>
#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/security/sasl/SASLContext.hpp>
#include <vmime/security/sasl/SASLMechanismFactory.hpp>
#include <vmime/vmime.hpp>

#include "mailstore/remote/kerberos_ticket.h"
#include "mailstore/remote/message_pipe.h"

namespace qm::mailstore::remote {

namespace {

using vmime::shared_ptr;
namespace sasl = vmime::security::sasl;
namespace cert = vmime::security::cert;

constexpr const char* kDebianCaBundle = "/etc/ssl/certs/ca-certificates.crt";

void ensurePlatform() {
  static std::once_flag once;
  std::call_once(once, [] { vmime::platform::setHandler<vmime::platforms::posix::posixHandler>(); });
}

// A SASL mechanism whose whole exchange is one client response (PLAIN with
// an authorization identity, OAUTHBEARER).  The response is made from the
// authenticator's credentials at the first step and wiped once handed over.
class OneStepMechanism : public sasl::SASLMechanism {
 public:
  OneStepMechanism(std::string name) : m_name(std::move(name)) {}

  const vmime::string getName() const override { return m_name; }
  bool isComplete() const override { return m_complete; }
  bool hasInitialResponse() const override { return true; }

  bool step(shared_ptr<sasl::SASLSession> session, const vmime::byte_t*, const size_t, vmime::byte_t** response,
            size_t* responseLength) override {
    std::string text;
    if (!m_complete) {
      text = makeResponse(*session->getAuthenticator());
      m_complete = true;
    } else {
      // A challenge after the response carries the server's error
      // (RFC 7628 3.2.2): the client answers with a lone ^A, or nothing.
      text = afterError();
    }
    auto* out = new vmime::byte_t[text.size() ? text.size() : 1];
    std::copy(text.begin(), text.end(), out);
    *response = out;
    *responseLength = text.size();
    wipeMemory(text.data(), text.size());
    return true;
  }

  void encode(shared_ptr<sasl::SASLSession>, const vmime::byte_t* input, const size_t length, vmime::byte_t** output,
              size_t* outputLength) override {
    copy(input, length, output, outputLength);
  }
  void decode(shared_ptr<sasl::SASLSession>, const vmime::byte_t* input, const size_t length, vmime::byte_t** output,
              size_t* outputLength) override {
    copy(input, length, output, outputLength);
  }

 protected:
  virtual std::string makeResponse(vmime::security::authenticator& auth) const = 0;
  virtual std::string afterError() const { return {}; }

 private:
  static void copy(const vmime::byte_t* input, size_t length, vmime::byte_t** output, size_t* outputLength) {
    auto* out = new vmime::byte_t[length ? length : 1];
    std::copy(input, input + length, out);
    *output = out;
    *outputLength = length;
  }
  std::string m_name;
  bool m_complete = false;
};

// RFC 4616: authzid NUL authcid NUL passwd.
class PlainAsMechanism final : public OneStepMechanism {
 public:
  explicit PlainAsMechanism(std::string actAs) : OneStepMechanism("PLAIN"), m_actAs(std::move(actAs)) {}

 protected:
  std::string makeResponse(vmime::security::authenticator& auth) const override {
    std::string user = auth.getUsername();
    std::string password = auth.getPassword();
    std::string out = m_actAs;
    out.push_back('\0');
    out += user;
    out.push_back('\0');
    out += password;
    wipeMemory(password.data(), password.size());
    return out;
  }

 private:
  std::string m_actAs;
};

// RFC 7628: gs2 header "n,a=user," then ^A "auth=Bearer token" ^A ^A.
class OAuthBearerMechanism final : public OneStepMechanism {
 public:
  OAuthBearerMechanism(shared_ptr<sasl::SASLContext>, const vmime::string&) : OneStepMechanism("OAUTHBEARER") {}

 protected:
  std::string makeResponse(vmime::security::authenticator& auth) const override {
    std::string token = auth.getAccessToken();
    std::string out = "n,a=" + auth.getUsername() +
                      ",\x01"
                      "auth=Bearer " +
                      token + "\x01\x01";
    wipeMemory(token.data(), token.size());
    return out;
  }
  std::string afterError() const override { return "\x01"; }
};

// XOAUTH2 (Google's and Microsoft's): "user=" user ^A "auth=Bearer " token
// ^A ^A.  Debian's vmime does not register its own.
class XOAuth2Mechanism final : public OneStepMechanism {
 public:
  XOAuth2Mechanism(shared_ptr<sasl::SASLContext>, const vmime::string&) : OneStepMechanism("XOAUTH2") {}

 protected:
  std::string makeResponse(vmime::security::authenticator& auth) const override {
    std::string token = auth.getAccessToken();
    std::string out = "user=" + auth.getUsername() +
                      "\x01"
                      "auth=Bearer " +
                      token + "\x01\x01";
    wipeMemory(token.data(), token.size());
    return out;
  }
};

// Hands the account's credentials to vmime for the length of one connect()
// and picks the mechanisms the sign-in method allows: the token only ever
// goes to XOAUTH2 or OAUTHBEARER, a password never does, and a Kerberos
// sign-in uses GSSAPI (GNU SASL's, through vmime) and nothing else.
class SignInAuthenticator final : public sasl::defaultSASLAuthenticator {
 public:
  SignInAuthenticator(const MailboxAccount& account, const Secret*& secret) : m_account(account), m_secret(secret) {}

  const vmime::string getUsername() const override { return m_account.user; }
  const vmime::string getPassword() const override {
    if (m_account.method != SignInMethod::Password || !m_secret) return {};
    return std::string(m_secret->view());
  }
  const vmime::string getAccessToken() const override {
    if (m_account.method != SignInMethod::AccessToken || !m_secret) return {};
    return std::string(m_secret->view());
  }
  const vmime::string getAnonymousToken() const override { return {}; }
  // GSSAPI asks for a ticket for the service imap@HOST: the server's name
  // as given, not this machine's.
  const vmime::string getHostname() const override { return m_account.host; }

  // Whether the server offered GSSAPI (a Kerberos sign-in).
  bool gssapiOffered() const { return m_gssapiOffered; }

  const std::vector<shared_ptr<sasl::SASLMechanism>> getAcceptableMechanisms(
      const std::vector<shared_ptr<sasl::SASLMechanism>>& available, shared_ptr<sasl::SASLMechanism>) const override {
    std::vector<shared_ptr<sasl::SASLMechanism>> out;
    auto find = [&](std::string_view name) -> shared_ptr<sasl::SASLMechanism> {
      for (const auto& m : available)
        if (m->getName() == name) return m;
      return nullptr;
    };
    if (m_account.method == SignInMethod::Kerberos) {
      if (auto m = find("GSSAPI")) out.push_back(m);
      m_gssapiOffered = !out.empty();
      return out;
    }
    if (m_account.method == SignInMethod::AccessToken) {
      if (auto m = find("XOAUTH2"))
        out.push_back(m);
      else if (auto b = find("OAUTHBEARER"))
        out.push_back(b);
      return out;
    }
    if (!m_account.actAs.empty()) {
      // Only PLAIN carries an authorization identity.
      if (find("PLAIN")) out.push_back(vmime::make_shared<PlainAsMechanism>(m_account.actAs));
      return out;
    }
    for (const char* name : {"SCRAM-SHA-256", "SCRAM-SHA-1", "PLAIN", "LOGIN"})
      if (auto m = find(name)) out.push_back(m);
    return out;
  }

 private:
  const MailboxAccount& m_account;
  const Secret*& m_secret;
  mutable bool m_gssapiOffered = false;
};

// The system's certificates and the account's own, as vmime's verifier
// takes them: every PEM block of the files.
std::vector<shared_ptr<cert::X509Certificate>> loadCertificates(const std::filesystem::path& file, bool required) {
  std::vector<shared_ptr<cert::X509Certificate>> out;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (required) throw RemoteError(RemoteError::Kind::Certificate, "Cannot read the CA file " + file.string());
    return out;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  for (std::size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
    const std::size_t end = text.find(kEnd, at);
    if (end == std::string::npos) break;
    const std::string block = text.substr(at, end + kEnd.size() - at) + "\n";
    if (auto c = cert::X509Certificate::import(reinterpret_cast<const vmime::byte_t*>(block.data()), block.size()))
      out.push_back(c);
    at = end;
  }
  if (required && out.empty())
    throw RemoteError(RemoteError::Kind::Certificate, "No certificate in the CA file " + file.string());
  return out;
}

// The subject (RFC 4514 form) of a certificate, for the message of a failed
// verification.
std::string subjectOf(const shared_ptr<cert::certificate>& c) {
  if (!c) return "(no certificate)";
  const vmime::byteArray der = c->getEncoded();
  gnutls_x509_crt_t crt = nullptr;
  if (gnutls_x509_crt_init(&crt) < 0) return "(unknown subject)";
  std::string out = "(unknown subject)";
  gnutls_datum_t data{const_cast<unsigned char*>(der.data()), static_cast<unsigned>(der.size())};
  gnutls_datum_t dn{};
  if (gnutls_x509_crt_import(crt, &data, GNUTLS_X509_FMT_DER) >= 0 && gnutls_x509_crt_get_dn3(crt, &dn, 0) >= 0) {
    out.assign(reinterpret_cast<const char*>(dn.data), dn.size);
    gnutls_free(dn.data);
  }
  gnutls_x509_crt_deinit(crt);
  return out;
}

// vmime's verifier (chain to a trusted root, dates, host name), remembering
// the subject of a certificate it refused.
class ReportingVerifier final : public cert::certificateVerifier {
 public:
  explicit ReportingVerifier(std::vector<shared_ptr<cert::X509Certificate>> roots)
      : m_inner(vmime::make_shared<cert::defaultCertificateVerifier>()) {
    m_inner->setX509RootCAs(roots);
  }
  void verify(shared_ptr<cert::certificateChain> chain, const vmime::string& hostname) override {
    try {
      m_inner->verify(chain, hostname);
    } catch (const vmime::exception& e) {
      refusedSubject = chain && chain->getCount() ? subjectOf(chain->getAt(0)) : "(no certificate)";
      refusedReason = e.what();
      throw;
    }
  }
  std::string refusedSubject;
  std::string refusedReason;

 private:
  shared_ptr<cert::defaultCertificateVerifier> m_inner;
};

// What the connections of one sign-in have heard from the server: whether
// any byte came at all, and the first few (to tell a plain greeting from
// a TLS answer).
struct Heard {
  std::atomic<bool> any{false};
  std::mutex mutex;
  std::string first;  // up to 16 bytes, as they came off the wire
};

// A server that sends nothing for a minute is given up (the command fails
// as a dropped connection); one that has not sent its first byte within
// 15 s is given up sooner: it most likely waits for the other kind of
// connection (TLS from the first byte, or plain text until STARTTLS).
constexpr std::chrono::seconds kQuietServer{60};
constexpr std::chrono::seconds kNoGreeting{15};

class QuietServerTimeout final : public vmime::net::timeoutHandler {
 public:
  explicit QuietServerTimeout(std::shared_ptr<const Heard> heard) : m_heard(std::move(heard)) {}
  bool isTimeOut() override {
    return std::chrono::steady_clock::now() - m_start > (m_heard->any ? kQuietServer : kNoGreeting);
  }
  void resetTimeOut() override { m_start = std::chrono::steady_clock::now(); }
  bool handleTimeOut() override { return false; }

 private:
  std::shared_ptr<const Heard> m_heard;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

class QuietServerTimeoutFactory final : public vmime::net::timeoutHandlerFactory {
 public:
  explicit QuietServerTimeoutFactory(std::shared_ptr<const Heard> heard) : m_heard(std::move(heard)) {}
  shared_ptr<vmime::net::timeoutHandler> create() override { return vmime::make_shared<QuietServerTimeout>(m_heard); }

 private:
  std::shared_ptr<const Heard> m_heard;
};

// A socket that can be cut: once the shared flag is set, nothing more goes
// out or comes in and the connection is closed without a word to the
// server.  A message cut short this way is never stored, where a command
// sent in the middle of an APPEND literal would be taken for its last bytes.
class CuttableSocket final : public vmime::net::socket {
 public:
  CuttableSocket(shared_ptr<vmime::net::socket> inner, std::shared_ptr<const std::atomic<bool>> cut,
                 std::shared_ptr<Heard> heard)
      : m_inner(std::move(inner)), m_cut(std::move(cut)), m_heard(std::move(heard)) {}

  void connect(const vmime::string& address, const vmime::port_t port) override {
    check();
    m_inner->connect(address, port);
  }
  void disconnect() override { m_inner->disconnect(); }
  bool isConnected() const override { return !*m_cut && m_inner->isConnected(); }
  bool waitForRead(const int msecs) override {
    check();
    return m_inner->waitForRead(msecs);
  }
  bool waitForWrite(const int msecs) override {
    check();
    return m_inner->waitForWrite(msecs);
  }
  void receive(vmime::string& buffer) override {
    check();
    m_inner->receive(buffer);
    note(reinterpret_cast<const vmime::byte_t*>(buffer.data()), buffer.size());
  }
  size_t receiveRaw(vmime::byte_t* buffer, const size_t count) override {
    check();
    const size_t n = m_inner->receiveRaw(buffer, count);
    note(buffer, n);
    return n;
  }
  void send(const vmime::string& buffer) override {
    check();
    m_inner->send(buffer);
  }
  void send(const char* str) override {
    check();
    m_inner->send(str);
  }
  void sendRaw(const vmime::byte_t* buffer, const size_t count) override {
    check();
    m_inner->sendRaw(buffer, count);
  }
  size_t sendRawNonBlocking(const vmime::byte_t* buffer, const size_t count) override {
    check();
    return m_inner->sendRawNonBlocking(buffer, count);
  }
  size_t getBlockSize() const override { return m_inner->getBlockSize(); }
  unsigned int getStatus() const override { return m_inner->getStatus(); }
  const vmime::string getPeerName() const override { return m_inner->getPeerName(); }
  const vmime::string getPeerAddress() const override { return m_inner->getPeerAddress(); }
  shared_ptr<vmime::net::timeoutHandler> getTimeoutHandler() override { return m_inner->getTimeoutHandler(); }
  void setTracer(shared_ptr<vmime::net::tracer> tracer) override { m_inner->setTracer(tracer); }
  shared_ptr<vmime::net::tracer> getTracer() override { return m_inner->getTracer(); }

 private:
  void check() {
    if (!*m_cut) return;
    if (m_inner->isConnected()) m_inner->disconnect();
    throw vmime::exceptions::socket_exception("the connection was cut");
  }
  void note(const vmime::byte_t* data, size_t n) {
    if (n == 0 || m_heard->any) return;
    std::lock_guard lock(m_heard->mutex);
    m_heard->first.append(reinterpret_cast<const char*>(data), std::min<size_t>(n, 16));
    m_heard->any = true;
  }

  shared_ptr<vmime::net::socket> m_inner;
  std::shared_ptr<const std::atomic<bool>> m_cut;
  std::shared_ptr<Heard> m_heard;
};

class CuttableSocketFactory final : public vmime::net::socketFactory {
 public:
  CuttableSocketFactory(shared_ptr<vmime::net::socketFactory> inner, std::shared_ptr<const std::atomic<bool>> cut,
                        std::shared_ptr<Heard> heard)
      : m_inner(std::move(inner)), m_cut(std::move(cut)), m_heard(std::move(heard)) {}
  shared_ptr<vmime::net::socket> create() override {
    return vmime::make_shared<CuttableSocket>(m_inner->create(), m_cut, m_heard);
  }
  shared_ptr<vmime::net::socket> create(shared_ptr<vmime::net::timeoutHandler> th) override {
    return vmime::make_shared<CuttableSocket>(m_inner->create(th), m_cut, m_heard);
  }

 private:
  shared_ptr<vmime::net::socketFactory> m_inner;
  std::shared_ptr<const std::atomic<bool>> m_cut;
  std::shared_ptr<Heard> m_heard;
};

// Commands of our own on the store's connection: vmime sends a message a
// few bytes at a time, one TLS record each, and has no call to look for a
// message by its Message-ID.  What goes out is gathered into writes of one
// full TLS record each; answers are read line by line.  The connection is
// only used between vmime's commands, never while one of them waits.
class Wire {
 public:
  static constexpr std::size_t kRecord = 16 * 1024;  // the most a TLS record holds

  struct Counts {
    std::atomic<std::uint64_t> bytes{0}, writes{0};
  };

  Wire(shared_ptr<vmime::net::socket> socket, Counts& counts) : m_socket(std::move(socket)), m_counts(counts) {
    m_out.reserve(kRecord);
  }
  const shared_ptr<vmime::net::socket>& socket() const { return m_socket; }

  void put(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), kRecord - m_out.size());
      m_out.append(bytes.data(), n);
      bytes.remove_prefix(n);
      if (m_out.size() == kRecord) flush();
    }
  }
  // Room for up to `count` bytes at the end of the buffer, to be filled and
  // then taken with took().
  std::pair<std::uint8_t*, std::size_t> room(std::size_t count) {
    if (m_out.size() == kRecord) flush();
    const std::size_t at = m_out.size();
    const std::size_t n = std::min(count, kRecord - at);
    m_out.resize(at + n);
    return {reinterpret_cast<std::uint8_t*>(m_out.data() + at), n};
  }
  void took(std::size_t offered, std::size_t used) {
    m_out.resize(m_out.size() - (offered - used));
    if (m_out.size() == kRecord) flush();
  }
  void flush() {
    if (m_out.empty()) return;
    m_socket->sendRaw(reinterpret_cast<const vmime::byte_t*>(m_out.data()), m_out.size());
    m_counts.bytes += m_out.size();
    ++m_counts.writes;
    m_out.clear();
  }

  // One line of the server's answer without its CRLF; a literal announced
  // at its end is read into it with the rest of the line.
  std::string line() {
    std::string out;
    for (;;) {
      std::size_t eol;
      while ((eol = m_in.find("\r\n")) == std::string::npos) fill();
      std::string part = m_in.substr(0, eol);
      m_in.erase(0, eol + 2);
      out += part;
      std::size_t literal = 0;
      if (!literalAtEnd(part, literal)) return out;
      out += "\r\n";
      while (m_in.size() < literal) fill();
      out += m_in.substr(0, literal);
      m_in.erase(0, literal);
    }
  }

  // Whether a whole line has come, reading what the server has sent without
  // waiting for more.
  bool lineReady() {
    for (;;) {
      if (m_in.find("\r\n") != std::string::npos) return true;
      // The socket's read waits a while for bytes that have not come: ask
      // first whether any have.  Bytes the TLS layer holds decrypted are
      // left for the next read that may wait.
      if (!m_socket->waitForRead(0)) return false;
      std::uint8_t buffer[kRecord];
      const std::size_t n = m_socket->receiveRaw(buffer, sizeof buffer);
      if (n == 0) {
        if (!(m_socket->getStatus() & vmime::net::socket::STATUS_WOULDBLOCK) || !m_socket->isConnected())
          throw vmime::exceptions::socket_exception("the server closed the connection");
        return false;
      }
      m_in.append(reinterpret_cast<const char*>(buffer), n);
    }
  }

  // Reads up to the tagged answer of `tag`: its status word (OK, NO, BAD)
  // and the whole line; untagged lines go to `untagged` when given.  The
  // server saying BYE ends the connection.
  std::pair<std::string, std::string> answer(const std::string& tag, std::vector<std::string>* untagged = nullptr) {
    for (;;) {
      std::string l = line();
      if (l.starts_with(tag + " ")) {
        const std::string rest = l.substr(tag.size() + 1);
        return {upper(rest.substr(0, rest.find(' '))), l};
      }
      if (l.starts_with("* BYE")) throw vmime::exceptions::socket_exception("the server closed the connection: " + l);
      if (untagged && l.starts_with("* ")) untagged->push_back(l.substr(2));
    }
  }

  static std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

 private:
  static bool literalAtEnd(std::string_view l, std::size_t& size) {
    if (!l.ends_with('}')) return false;
    const auto open = l.rfind('{');
    if (open == std::string_view::npos) return false;
    std::string_view digits = l.substr(open + 1, l.size() - open - 2);
    if (digits.ends_with('+') || digits.ends_with('-')) digits.remove_suffix(1);
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    return !digits.empty() && r.ec == std::errc{} && r.ptr == digits.data() + digits.size();
  }
  void fill() {
    std::uint8_t buffer[kRecord];
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      const std::size_t n = m_socket->receiveRaw(buffer, sizeof buffer);
      if (n) {
        m_in.append(reinterpret_cast<const char*>(buffer), n);
        return;
      }
      if (!(m_socket->getStatus() & vmime::net::socket::STATUS_WOULDBLOCK) || !m_socket->isConnected())
        throw vmime::exceptions::socket_exception("the server closed the connection");
      if (std::chrono::steady_clock::now() - start > kQuietServer) throw vmime::exceptions::operation_timed_out();
      m_socket->waitForRead(200);
    }
  }

  shared_ptr<vmime::net::socket> m_socket;
  Counts& m_counts;
  std::string m_out;
  std::string m_in;
};

vmime::net::folder::path toVmimePath(const std::vector<std::string>& names) {
  vmime::net::folder::path p;
  for (const auto& n : names) p.appendComponent(vmime::word(n, vmime::charsets::UTF_8));
  return p;
}

std::string describe(const vmime::exception& e);

RemoteError kerberosRefusal(const SignInAuthenticator& auth, const vmime::exception& e) {
  if (!auth.gssapiOffered())
    return RemoteError(RemoteError::Kind::SignIn, "The server does not offer GSSAPI (Kerberos sign-in)");
  return RemoteError(RemoteError::Kind::SignIn, "The server refused the Kerberos sign-in: " + describe(e));
}

std::string describe(const vmime::exception& e) {
  std::string text = e.what();
  if (const auto* c = dynamic_cast<const vmime::exceptions::command_error*>(&e)) {
    std::string response = c->response();
    while (!response.empty() && (response.back() == '\r' || response.back() == '\n')) response.pop_back();
    if (!response.empty()) text = response;
  }
  for (const vmime::exception* o = e.other(); o; o = o->other()) text += std::string(": ") + o->what();
  return text;
}

}  // namespace

std::optional<std::pair<std::string, std::uint16_t>> parseServer(std::string_view text, std::uint16_t defaultPort) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  std::string_view host = text;
  std::string_view port;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
    if (text.find(':') != colon) return std::nullopt;  // a bare IPv6 address needs brackets
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty() || host.find_first_of(" /\\@") != std::string_view::npos) return std::nullopt;
  std::uint16_t number = defaultPort;
  if (!port.empty() || text.ends_with(':')) {
    unsigned value = 0;
    const auto r = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || r.ec != std::errc{} || r.ptr != port.data() + port.size() || value == 0 || value > 65535)
      return std::nullopt;
    number = static_cast<std::uint16_t>(value);
  }
  return std::make_pair(std::string(host), number);
}

std::optional<ServerAddress> parseServerAddress(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  const auto scheme = text.find("://");
  if (scheme == std::string_view::npos) {
    auto plain = parseServer(text);
    if (!plain) return std::nullopt;
    return ServerAddress{std::move(plain->first), plain->second, TlsMode::ByPort};
  }
  std::string name(text.substr(0, scheme));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  TlsMode tls;
  std::uint16_t port;
  if (name == "imaps") {
    tls = TlsMode::Implicit;
    port = 993;
  } else if (name == "imap") {
    tls = TlsMode::StartTls;
    port = 143;
  } else {
    return std::nullopt;
  }
  std::string_view rest = text.substr(scheme + 3);
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.empty() || rest.front() == ' ') return std::nullopt;
  auto server = parseServer(rest, port);
  if (!server) return std::nullopt;
  return ServerAddress{std::move(server->first), server->second, tls};
}

std::string sanitizeFolderName(std::string_view name, char delimiter) {
  std::string out;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    out.push_back(c == delimiter ? '_' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) out = "Unnamed";
  return out;
}

struct ImapMailbox::Impl {
  MailboxAccount account;
  const Secret* secret = nullptr;  // the caller's, from connect() to drop()
  // Set to cut every connection of this sign-in at once (a fresh flag for
  // each connect).
  std::shared_ptr<std::atomic<bool>> cut;
  shared_ptr<vmime::net::session> session;
  shared_ptr<vmime::net::store> store;
  shared_ptr<ReportingVerifier> verifier;
  char delimiter = '/';
  std::shared_ptr<Heard> heard;
  Wire::Counts counts;
  // What the server takes besides plain literals (RFC 7888), read once
  // signed in.
  bool literalPlus = false, literalMinus = false;
  unsigned tags = 0;
  bool unanswered = false;  // the last APPEND went whole, no answer came
  // The connection's reader and writer (what the server sent past one
  // answer stays for the next), made once per connection.
  std::unique_ptr<Wire> m_wire;
  // The tags of APPENDs sent ahead whose answers have not come.
  std::vector<std::string> ahead;

  // Non-synchronizing literals spare the round trip to the server's "+";
  // a large message waits for it all the same, so that the server can
  // refuse it before its bytes travel.
  static constexpr std::uint64_t kNonSyncLimit = 1024 * 1024;

  shared_ptr<vmime::net::imap::IMAPConnection> connection() {
    auto imapStore = vmime::dynamicCast<vmime::net::imap::IMAPStore>(store);
    auto c = imapStore ? imapStore->getConnection() : nullptr;
    if (!c || !c->isConnected()) throw vmime::exceptions::not_connected();
    return c;
  }
  Wire& wire() {
    auto socket = vmime::constCast<vmime::net::socket>(connection()->getSocket());
    if (!m_wire || m_wire->socket() != socket) m_wire = std::make_unique<Wire>(socket, counts);
    return *m_wire;
  }
  std::string nextTag() { return "Q" + std::to_string(++tags); }

  // One command without literals and its tagged answer; NO or BAD throw
  // RemoteError (Rejected) with the server's line.
  void simple(Wire& w, const std::string& command, const std::string& action,
              std::vector<std::string>* untagged = nullptr) {
    const std::string tag = nextTag();
    w.put(tag + " " + command + "\r\n");
    w.flush();
    const auto [status, line] = w.answer(tag, untagged);
    if (status != "OK") throw RemoteError(RemoteError::Kind::Rejected, action + ": " + line.substr(tag.size() + 1));
  }

  // APPEND with the message's bytes from `read` (which fills a buffer and
  // says how much it put in, 0 never before the end).
  void appendOwn(const std::vector<std::string>& folder, std::uint64_t size, int flags, std::time_t internalDate,
                 const std::function<std::size_t(std::uint8_t*, std::size_t)>& read) {
    unanswered = false;
    const std::string tag = sendAppend(folder, size, flags, internalDate, read);
    unanswered = true;
    const auto [status, line] = wire().answer(tag);
    unanswered = false;
    if (status != "OK") throw RemoteError(RemoteError::Kind::Rejected, "APPEND: " + line.substr(tag.size() + 1));
  }

  bool nonSync(std::uint64_t size) const {
    return (literalPlus && size <= kNonSyncLimit) || (literalMinus && size <= 4096);
  }

  // Sends the APPEND of a message whole and returns its tag; its answer is
  // left to come.
  std::string sendAppend(const std::vector<std::string>& folder, std::uint64_t size, int flags,
                         std::time_t internalDate, const std::function<std::size_t(std::uint8_t*, std::size_t)>& read) {
    Wire& w = wire();
    const bool nonSync = this->nonSync(size);
    const std::string tag = nextTag();
    std::string flagList;
    for (const auto& f : vmime::net::imap::IMAPUtils::messageFlagList(flags))
      flagList += (flagList.empty() ? "" : " ") + f;
    w.put(tag + " APPEND " +
          vmime::net::imap::IMAPUtils::quoteString(
              vmime::net::imap::IMAPUtils::pathToString(delimiter, toVmimePath(folder))) +
          " (" + flagList + ") " +
          vmime::net::imap::IMAPUtils::dateTime(vmime::datetime(internalDate, vmime::datetime::GMT)) + " {" +
          std::to_string(size) + (nonSync ? "+" : "") + "}\r\n");
    if (!nonSync) {
      w.flush();
      for (;;) {
        const std::string l = w.line();
        if (l.starts_with("+")) break;
        if (l.starts_with(tag + " "))
          throw RemoteError(RemoteError::Kind::Rejected, "APPEND: " + l.substr(tag.size() + 1));
        if (l.starts_with("* BYE")) throw vmime::exceptions::socket_exception("the server closed the connection: " + l);
      }
    }
    for (std::uint64_t sent = 0; sent < size;) {
      const auto [at, n] = w.room(static_cast<std::size_t>(std::min<std::uint64_t>(size - sent, Wire::kRecord)));
      const std::size_t got = read(at, n);
      w.took(n, got);
      if (got == 0) throw vmime::exceptions::socket_exception("the message ended early");
      sent += got;
    }
    w.put("\r\n");
    w.flush();
    return tag;
  }

  explicit Impl(MailboxAccount a) : account(std::move(a)) {}

  void drop() {
    secret = nullptr;
    if (store) {
      try {
        if (store->isConnected()) store->disconnect();
      } catch (...) {
      }
    }
    store.reset();
    session.reset();
    m_wire.reset();
    ahead.clear();
  }

  [[noreturn]] void rethrowAsRemote(const std::string& action) {
    try {
      throw;
    } catch (const RemoteError&) {
      throw;
    } catch (const vmime::exceptions::command_error& e) {
      throw RemoteError(RemoteError::Kind::Rejected, action + ": " + describe(e));
    } catch (const vmime::exception& e) {
      // Anything but the server's own answer leaves the connection in a
      // state not known: it is dropped (and the caller may reconnect).
      drop();
      throw RemoteError(RemoteError::Kind::Dropped, action + ": " + describe(e));
    } catch (const std::exception& e) {
      drop();
      throw RemoteError(RemoteError::Kind::Dropped, action + ": " + e.what());
    }
  }
};

ImapMailbox::ImapMailbox(MailboxAccount account) : m_impl(std::make_unique<Impl>(std::move(account))) {
  ensurePlatform();
  static std::once_flag once;
  std::call_once(once, [] {
    auto* factory = sasl::SASLMechanismFactory::getInstance();
    if (!factory->isMechanismSupported("OAUTHBEARER")) factory->registerMechanism<OAuthBearerMechanism>("OAUTHBEARER");
    if (!factory->isMechanismSupported("XOAUTH2")) factory->registerMechanism<XOAuth2Mechanism>("XOAUTH2");
  });
}

ImapMailbox::~ImapMailbox() { disconnect(); }

const MailboxAccount& ImapMailbox::account() const { return m_impl->account; }

void ImapMailbox::connect(const Secret& secret) {
  Impl& m = *m_impl;
  m.drop();
  const MailboxAccount& a = m.account;
  if (a.host.empty()) throw RemoteError(RemoteError::Kind::Connect, "No server name given");
  if (a.user.empty()) throw RemoteError(RemoteError::Kind::SignIn, "No user name given");
  if (a.method == SignInMethod::Kerberos) {
    // GNU SASL's GSSAPI sends no authorization identity through vmime.
    if (!a.actAs.empty())
      throw RemoteError(RemoteError::Kind::SignIn,
                        "A Kerberos sign-in opens the ticket holder's own mailbox; it cannot act for " + a.actAs);
    if (!sasl::SASLMechanismFactory::getInstance()->isMechanismSupported("GSSAPI"))
      throw RemoteError(RemoteError::Kind::SignIn, "GNU SASL on this system has no GSSAPI mechanism");
    if (std::string problem = kerberosTicketProblem("imap", a.host); !problem.empty())
      throw RemoteError(RemoteError::Kind::SignIn, problem);
  }

  auto roots =
      loadCertificates(a.systemCaBundle.empty() ? std::filesystem::path(kDebianCaBundle) : a.systemCaBundle, false);
  if (!a.caFile.empty()) {
    auto own = loadCertificates(a.caFile, true);
    roots.insert(roots.end(), own.begin(), own.end());
  }
  m.verifier = vmime::make_shared<ReportingVerifier>(std::move(roots));

  // The secret is reached until the mailbox disconnects (vmime signs in
  // again on a connection of its own should a folder be opened).
  m.secret = &secret;

  const bool implicitTls = a.tls == TlsMode::Implicit || (a.tls == TlsMode::ByPort && a.port == 993);
  auto auth = vmime::make_shared<SignInAuthenticator>(m.account, m.secret);
  try {
    m.session = vmime::net::session::create();
    vmime::utility::url url(implicitTls ? "imaps" : "imap", a.host, a.port);
    m.store = m.session->getStore(url, auth);
    if (!implicitTls) {
      m.store->setProperty("connection.tls", true);
      m.store->setProperty("connection.tls.required", true);
    }
    m.store->setProperty("options.sasl", true);
    // vmime's LOGIN-command fallback would send the password outside SASL's
    // choice above; a token never goes there.
    m.store->setProperty("options.sasl.fallback", false);
    m.store->setCertificateVerifier(m.verifier);
    m.heard = std::make_shared<Heard>();
    m.store->setTimeoutHandlerFactory(vmime::make_shared<QuietServerTimeoutFactory>(m.heard));
    m.cut = std::make_shared<std::atomic<bool>>(false);
    m.store->setSocketFactory(
        vmime::make_shared<CuttableSocketFactory>(vmime::platform::getHandler()->getSocketFactory(), m.cut, m.heard));
    m.store->connect();
  } catch (const cert::certificateException& e) {
    m.drop();
    throw RemoteError(RemoteError::Kind::Certificate,
                      "The server's certificate is not trusted (" + std::string(e.what()) + "); subject: " +
                          (m.verifier->refusedSubject.empty() ? "(unknown)" : m.verifier->refusedSubject));
  } catch (const vmime::exceptions::authentication_error& e) {
    m.drop();
    if (a.method == SignInMethod::Kerberos) throw kerberosRefusal(*auth, e);
    throw RemoteError(RemoteError::Kind::SignIn, "The server refused the sign-in: " + describe(e));
  } catch (const vmime::exceptions::sasl_exception& e) {
    m.drop();
    if (a.method == SignInMethod::Kerberos) throw kerberosRefusal(*auth, e);
    throw RemoteError(RemoteError::Kind::SignIn, "No sign-in method in common with the server: " + describe(e));
  } catch (const vmime::exception& e) {
    const bool certificate = !m.verifier->refusedSubject.empty();
    m.drop();
    if (certificate)
      throw RemoteError(RemoteError::Kind::Certificate, "The server's certificate is not trusted (" +
                                                            m.verifier->refusedReason +
                                                            "); subject: " + m.verifier->refusedSubject);
    const std::string where = a.host + ":" + std::to_string(a.port);
    std::string why = describe(e);
    const auto* command = dynamic_cast<const vmime::exceptions::command_error*>(&e);
    std::string first;
    {
      std::lock_guard lock(m.heard->mutex);
      first = m.heard->first;
    }
    if (command && command->command() == "STARTTLS") {
      why = "the server refused STARTTLS (" + why + ")";
    } else if (!m.heard->any && dynamic_cast<const vmime::exceptions::operation_timed_out*>(&e)) {
      why = implicitTls ? "the server sent nothing within " + std::to_string(kNoGreeting.count()) +
                              " s; if it expects STARTTLS, give it as imap://" + where
                        : "the server sent no greeting within " + std::to_string(kNoGreeting.count()) +
                              " s; if it takes TLS from the first byte, give it as imaps://" + where;
    } else if (implicitTls && first.starts_with("* ")) {
      why += "; the server greets in plain text: if it offers STARTTLS, give it as imap://" + where;
    } else if (!implicitTls && !first.empty() && first[0] == '\x16') {
      why += "; the server answers with TLS: give it as imaps://" + where;
    }
    throw RemoteError(RemoteError::Kind::Connect, "Cannot connect to " + where + ": " + why);
  }
  // The connection is TLS from here on or connect() failed; check rather
  // than trust it.
  auto imapStore = vmime::dynamicCast<vmime::net::imap::IMAPStore>(m.store);
  if (!m.store->isSecuredConnection() || !imapStore) {
    m.drop();
    throw RemoteError(RemoteError::Kind::Connect, "The connection to " + a.host + " is not encrypted");
  }
  if (auto connection = imapStore->getConnection()) {
    const char d = connection->hierarchySeparator();
    m.delimiter = d ? d : '/';
    try {
      m.literalPlus = connection->hasCapability("LITERAL+");
      m.literalMinus = !m.literalPlus && connection->hasCapability("LITERAL-");
    } catch (...) {
      m.rethrowAsRemote("CAPABILITY");
    }
  }
}

void ImapMailbox::disconnect() {
  if (m_impl) m_impl->drop();
}

bool ImapMailbox::connected() const { return m_impl->store && m_impl->store->isConnected(); }

char ImapMailbox::delimiter() const { return m_impl->delimiter; }

std::vector<RemoteFolder> ImapMailbox::folders() {
  Impl& m = *m_impl;
  if (!connected()) throw RemoteError(RemoteError::Kind::Dropped, "Not connected");
  std::vector<RemoteFolder> out;
  try {
    for (const auto& f : m.store->getRootFolder()->getFolders(true)) {
      RemoteFolder rf;
      const auto path = f->getFullPath();
      for (std::size_t i = 0; i < path.getSize(); ++i)
        rf.path.push_back(path[i].getConvertedText(vmime::charsets::UTF_8));
      if (rf.path.size() == 1) {
        std::string upper = rf.path[0];
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        if (upper == "INBOX") rf.use = SpecialUse::Inbox;
      }
      if (rf.use == SpecialUse::None) {
        switch (f->getAttributes().getSpecialUse()) {
          case vmime::net::folderAttributes::SPECIALUSE_SENT:
            rf.use = SpecialUse::Sent;
            break;
          case vmime::net::folderAttributes::SPECIALUSE_TRASH:
            rf.use = SpecialUse::Trash;
            break;
          case vmime::net::folderAttributes::SPECIALUSE_DRAFTS:
            rf.use = SpecialUse::Drafts;
            break;
          case vmime::net::folderAttributes::SPECIALUSE_JUNK:
            rf.use = SpecialUse::Junk;
            break;
          default:
            break;
        }
      }
      out.push_back(std::move(rf));
    }
  } catch (...) {
    m.rethrowAsRemote("LIST");
  }
  std::stable_partition(out.begin(), out.end(), [](const RemoteFolder& f) { return f.use == SpecialUse::Inbox; });
  return out;
}

void ImapMailbox::createFolder(const std::vector<std::string>& path) {
  Impl& m = *m_impl;
  if (!connected()) throw RemoteError(RemoteError::Kind::Dropped, "Not connected");
  try {
    vmime::net::folderAttributes attributes;
    attributes.setType(vmime::net::folderAttributes::TYPE_CONTAINS_MESSAGES |
                       vmime::net::folderAttributes::TYPE_CONTAINS_FOLDERS);
    m.store->getFolder(toVmimePath(path))->create(attributes);
  } catch (...) {
    m.rethrowAsRemote("CREATE");
  }
}

namespace {

// The flags of an APPEND in vmime's terms.
int vmimeFlags(const AppendFlags& flags) {
  int f = 0;
  if (flags.seen) f |= vmime::net::message::FLAG_SEEN;
  if (flags.flagged) f |= vmime::net::message::FLAG_MARKED;
  if (flags.draft) f |= vmime::net::message::FLAG_DRAFT;
  if (flags.answered) f |= vmime::net::message::FLAG_REPLIED;
  return f;
}

}  // namespace

void ImapMailbox::append(const std::vector<std::string>& folder, std::string_view message, const AppendFlags& flags,
                         std::time_t internalDate) {
  Impl& m = *m_impl;
  if (!connected()) throw RemoteError(RemoteError::Kind::Dropped, "Not connected");
  try {
    std::size_t at = 0;
    m.appendOwn(folder, message.size(), vmimeFlags(flags), internalDate, [&](std::uint8_t* out, std::size_t count) {
      const std::size_t n = std::min(count, message.size() - at);
      std::copy_n(message.data() + at, n, out);
      at += n;
      return n;
    });
  } catch (...) {
    m.rethrowAsRemote("APPEND");
  }
}

void ImapMailbox::append(const std::vector<std::string>& folder, std::uint64_t size,
                         const std::function<void(const MessageSink&)>& produce, const AppendFlags& flags,
                         std::time_t internalDate) {
  Impl& m = *m_impl;
  if (!connected()) throw RemoteError(RemoteError::Kind::Dropped, "Not connected");
  const int f = vmimeFlags(flags);
  // The message goes out on a thread of its own while this one makes the
  // bytes, so that the attachment sources are read where the caller reads
  // its store.
  const PipedSend outcome = sendWhileMade(
      size,
      [&](MessagePipe& pipe) {
        m.appendOwn(folder, size, f, internalDate, [&](std::uint8_t* out, std::size_t count) {
          try {
            return pipe.read(out, count);
          } catch (const MessagePipe::Broken& e) {
            throw vmime::exceptions::socket_exception(e.what());
          }
        });
      },
      [&](const MessageSink& sink) {
        std::uint64_t given = 0;
        produce([&](std::string_view piece) {
          given += piece.size();
          if (given > size)
            throw RemoteError(RemoteError::Kind::Rejected, "APPEND: the message is longer than the size announced");
          sink(piece);
        });
        if (given != size)
          throw RemoteError(RemoteError::Kind::Rejected, "APPEND: the message is shorter than the size announced");
      },
      [&] { m.cut->store(true); });
  if (outcome.makeError) {
    m.unanswered = false;
    m.drop();
    std::rethrow_exception(outcome.makeError);
  }
  if (outcome.sendError) {
    try {
      std::rethrow_exception(outcome.sendError);
    } catch (...) {
      m.rethrowAsRemote("APPEND");
    }
  }
}

bool ImapMailbox::takesAhead(std::uint64_t size) const { return connected() && m_impl->nonSync(size); }

std::string ImapMailbox::appendAhead(const std::vector<std::string>& folder, std::string_view message,
                                     const AppendFlags& flags, std::time_t internalDate) {
  Impl& m = *m_impl;
  if (!connected()) throw RemoteError(RemoteError::Kind::Dropped, "Not connected");
  if (!m.nonSync(message.size()))
    throw RemoteError(RemoteError::Kind::Rejected, "APPEND: the server waits for each message");
  try {
    std::size_t at = 0;
    m.unanswered = false;
    std::string tag = m.sendAppend(folder, message.size(), vmimeFlags(flags), internalDate,
                                   [&](std::uint8_t* out, std::size_t count) {
                                     const std::size_t n = std::min(count, message.size() - at);
                                     std::copy_n(message.data() + at, n, out);
                                     at += n;
                                     return n;
                                   });
    m.ahead.push_back(tag);
    return tag;
  } catch (...) {
    m.rethrowAsRemote("APPEND");
  }
}

void ImapMailbox::aheadAnswers(bool wait, const std::function<void(const Answer&)>& take) {
  Impl& m = *m_impl;
  if (m.ahead.empty()) return;
  if (!connected()) throw RemoteError(RemoteError::Kind::Dropped, "APPEND: not connected");
  try {
    Wire& w = m.wire();
    for (bool waiting = wait; !m.ahead.empty() && (waiting || w.lineReady());) {
      const std::string l = w.line();
      if (l.starts_with("* BYE")) throw vmime::exceptions::socket_exception("the server closed the connection: " + l);
      const auto space = l.find(' ');
      if (space == std::string::npos) continue;
      const auto it = std::find(m.ahead.begin(), m.ahead.end(), l.substr(0, space));
      if (it == m.ahead.end()) continue;  // untagged, or not an APPEND's
      const std::string rest = l.substr(space + 1);
      const bool ok = Wire::upper(rest.substr(0, rest.find(' '))) == "OK";
      const Answer answer{*it, ok, ok ? std::string() : "APPEND: " + rest};
      m.ahead.erase(it);
      waiting = false;
      take(answer);
    }
  } catch (...) {
    m.rethrowAsRemote("APPEND");
  }
}

std::size_t ImapMailbox::aheadOutstanding() const { return m_impl->ahead.size(); }

bool ImapMailbox::lastAppendUnanswered() const { return m_impl->unanswered; }

ImapMailbox::WireCounts ImapMailbox::appendWireCounts() const {
  return {m_impl->counts.bytes.load(), m_impl->counts.writes.load()};
}

bool ImapMailbox::holdsMessage(const std::vector<std::string>& folder, std::string_view messageId) {
  Impl& m = *m_impl;
  if (!connected()) throw RemoteError(RemoteError::Kind::Dropped, "Not connected");
  bool found = false;
  try {
    using vmime::net::imap::IMAPUtils;
    Wire& w = m.wire();
    m.simple(w, "EXAMINE " + IMAPUtils::quoteString(IMAPUtils::pathToString(m.delimiter, toVmimePath(folder))),
             "EXAMINE");
    std::vector<std::string> untagged;
    m.simple(w, "SEARCH HEADER Message-ID " + IMAPUtils::quoteString(std::string(messageId)), "SEARCH", &untagged);
    for (const auto& u : untagged)
      if (u.starts_with("SEARCH ") && u.find_first_of("0123456789") != std::string::npos) found = true;
    // Back to no folder selected (a folder examined is closed without
    // removing anything).
    m.simple(w, "CLOSE", "CLOSE");
  } catch (...) {
    m.rethrowAsRemote("SEARCH");
  }
  return found;
}

}  // namespace qm::mailstore::remote
