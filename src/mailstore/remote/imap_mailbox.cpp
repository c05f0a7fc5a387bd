#include "mailstore/remote/imap_mailbox.h"

#include <gnutls/x509.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <charconv>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>

#include <vmime/vmime.hpp>
#include <vmime/net/timeoutHandler.hpp>
#include <vmime/net/imap/IMAPConnection.hpp>
#include <vmime/net/imap/IMAPStore.hpp>
#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/security/sasl/SASLContext.hpp>
#include <vmime/security/sasl/SASLMechanismFactory.hpp>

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
  OneStepMechanism(std::string name) : name_(std::move(name)) {}

  const vmime::string getName() const override { return name_; }
  bool isComplete() const override { return complete_; }
  bool hasInitialResponse() const override { return true; }

  bool step(shared_ptr<sasl::SASLSession> session, const vmime::byte_t*, const size_t, vmime::byte_t** response,
            size_t* responseLength) override {
    std::string text;
    if (!complete_) {
      text = makeResponse(*session->getAuthenticator());
      complete_ = true;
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
  std::string name_;
  bool complete_ = false;
};

// RFC 4616: authzid NUL authcid NUL passwd.
class PlainAsMechanism final : public OneStepMechanism {
 public:
  explicit PlainAsMechanism(std::string actAs) : OneStepMechanism("PLAIN"), actAs_(std::move(actAs)) {}

 protected:
  std::string makeResponse(vmime::security::authenticator& auth) const override {
    std::string user = auth.getUsername();
    std::string password = auth.getPassword();
    std::string out = actAs_;
    out.push_back('\0');
    out += user;
    out.push_back('\0');
    out += password;
    wipeMemory(password.data(), password.size());
    return out;
  }

 private:
  std::string actAs_;
};

// RFC 7628: gs2 header "n,a=user," then ^A "auth=Bearer token" ^A ^A.
class OAuthBearerMechanism final : public OneStepMechanism {
 public:
  OAuthBearerMechanism(shared_ptr<sasl::SASLContext>, const vmime::string&) : OneStepMechanism("OAUTHBEARER") {}

 protected:
  std::string makeResponse(vmime::security::authenticator& auth) const override {
    std::string token = auth.getAccessToken();
    std::string out = "n,a=" + auth.getUsername() + ",\x01" "auth=Bearer " + token + "\x01\x01";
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
    std::string out = "user=" + auth.getUsername() + "\x01" "auth=Bearer " + token + "\x01\x01";
    wipeMemory(token.data(), token.size());
    return out;
  }
};

// Hands the account's credentials to vmime for the length of one connect()
// and picks the mechanisms the sign-in method allows: the token only ever
// goes to XOAUTH2 or OAUTHBEARER, a password never does.
class SignInAuthenticator final : public sasl::defaultSASLAuthenticator {
 public:
  SignInAuthenticator(const MailboxAccount& account, const Secret*& secret) : account_(account), secret_(secret) {}

  const vmime::string getUsername() const override { return account_.user; }
  const vmime::string getPassword() const override {
    if (account_.method != SignInMethod::Password || !secret_) return {};
    return std::string(secret_->view());
  }
  const vmime::string getAccessToken() const override {
    if (account_.method != SignInMethod::AccessToken || !secret_) return {};
    return std::string(secret_->view());
  }
  const vmime::string getAnonymousToken() const override { return {}; }

  const std::vector<shared_ptr<sasl::SASLMechanism>> getAcceptableMechanisms(
      const std::vector<shared_ptr<sasl::SASLMechanism>>& available,
      shared_ptr<sasl::SASLMechanism>) const override {
    std::vector<shared_ptr<sasl::SASLMechanism>> out;
    auto find = [&](std::string_view name) -> shared_ptr<sasl::SASLMechanism> {
      for (const auto& m : available)
        if (m->getName() == name) return m;
      return nullptr;
    };
    if (account_.method == SignInMethod::AccessToken) {
      if (auto m = find("XOAUTH2")) out.push_back(m);
      else if (auto b = find("OAUTHBEARER")) out.push_back(b);
      return out;
    }
    if (!account_.actAs.empty()) {
      // Only PLAIN carries an authorization identity.
      if (find("PLAIN")) out.push_back(vmime::make_shared<PlainAsMechanism>(account_.actAs));
      return out;
    }
    for (const char* name : {"SCRAM-SHA-256", "SCRAM-SHA-1", "PLAIN", "LOGIN"})
      if (auto m = find(name)) out.push_back(m);
    return out;
  }

 private:
  const MailboxAccount& account_;
  const Secret*& secret_;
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
      : inner_(vmime::make_shared<cert::defaultCertificateVerifier>()) {
    inner_->setX509RootCAs(roots);
  }
  void verify(shared_ptr<cert::certificateChain> chain, const vmime::string& hostname) override {
    try {
      inner_->verify(chain, hostname);
    } catch (const vmime::exception& e) {
      refusedSubject = chain && chain->getCount() ? subjectOf(chain->getAt(0)) : "(no certificate)";
      refusedReason = e.what();
      throw;
    }
  }
  std::string refusedSubject;
  std::string refusedReason;

 private:
  shared_ptr<cert::defaultCertificateVerifier> inner_;
};

// A server that sends nothing for a minute is given up (the command fails
// as a dropped connection).
class QuietServerTimeout final : public vmime::net::timeoutHandler {
 public:
  bool isTimeOut() override { return std::chrono::steady_clock::now() - start_ > std::chrono::seconds(60); }
  void resetTimeOut() override { start_ = std::chrono::steady_clock::now(); }
  bool handleTimeOut() override { return false; }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class QuietServerTimeoutFactory final : public vmime::net::timeoutHandlerFactory {
 public:
  shared_ptr<vmime::net::timeoutHandler> create() override { return vmime::make_shared<QuietServerTimeout>(); }
};

// A socket that can be cut: once the shared flag is set, nothing more goes
// out or comes in and the connection is closed without a word to the
// server.  A message cut short this way is never stored, where a command
// sent in the middle of an APPEND literal would be taken for its last bytes.
class CuttableSocket final : public vmime::net::socket {
 public:
  CuttableSocket(shared_ptr<vmime::net::socket> inner, std::shared_ptr<const std::atomic<bool>> cut)
      : inner_(std::move(inner)), cut_(std::move(cut)) {}

  void connect(const vmime::string& address, const vmime::port_t port) override {
    check();
    inner_->connect(address, port);
  }
  void disconnect() override { inner_->disconnect(); }
  bool isConnected() const override { return !*cut_ && inner_->isConnected(); }
  bool waitForRead(const int msecs) override {
    check();
    return inner_->waitForRead(msecs);
  }
  bool waitForWrite(const int msecs) override {
    check();
    return inner_->waitForWrite(msecs);
  }
  void receive(vmime::string& buffer) override {
    check();
    inner_->receive(buffer);
  }
  size_t receiveRaw(vmime::byte_t* buffer, const size_t count) override {
    check();
    return inner_->receiveRaw(buffer, count);
  }
  void send(const vmime::string& buffer) override {
    check();
    inner_->send(buffer);
  }
  void send(const char* str) override {
    check();
    inner_->send(str);
  }
  void sendRaw(const vmime::byte_t* buffer, const size_t count) override {
    check();
    inner_->sendRaw(buffer, count);
  }
  size_t sendRawNonBlocking(const vmime::byte_t* buffer, const size_t count) override {
    check();
    return inner_->sendRawNonBlocking(buffer, count);
  }
  size_t getBlockSize() const override { return inner_->getBlockSize(); }
  unsigned int getStatus() const override { return inner_->getStatus(); }
  const vmime::string getPeerName() const override { return inner_->getPeerName(); }
  const vmime::string getPeerAddress() const override { return inner_->getPeerAddress(); }
  shared_ptr<vmime::net::timeoutHandler> getTimeoutHandler() override { return inner_->getTimeoutHandler(); }
  void setTracer(shared_ptr<vmime::net::tracer> tracer) override { inner_->setTracer(tracer); }
  shared_ptr<vmime::net::tracer> getTracer() override { return inner_->getTracer(); }

 private:
  void check() {
    if (!*cut_) return;
    if (inner_->isConnected()) inner_->disconnect();
    throw vmime::exceptions::socket_exception("the connection was cut");
  }

  shared_ptr<vmime::net::socket> inner_;
  std::shared_ptr<const std::atomic<bool>> cut_;
};

class CuttableSocketFactory final : public vmime::net::socketFactory {
 public:
  CuttableSocketFactory(shared_ptr<vmime::net::socketFactory> inner, std::shared_ptr<const std::atomic<bool>> cut)
      : inner_(std::move(inner)), cut_(std::move(cut)) {}
  shared_ptr<vmime::net::socket> create() override {
    return vmime::make_shared<CuttableSocket>(inner_->create(), cut_);
  }
  shared_ptr<vmime::net::socket> create(shared_ptr<vmime::net::timeoutHandler> th) override {
    return vmime::make_shared<CuttableSocket>(inner_->create(th), cut_);
  }

 private:
  shared_ptr<vmime::net::socketFactory> inner_;
  std::shared_ptr<const std::atomic<bool>> cut_;
};

// The pipe as vmime reads a message to send.
class PipeInputStream final : public vmime::utility::inputStream {
 public:
  PipeInputStream(MessagePipe& pipe, std::uint64_t size) : pipe_(pipe), size_(size) {}
  bool eof() const override { return taken_ >= size_; }
  void reset() override {
    if (taken_) throw vmime::exceptions::operation_not_supported();
  }
  size_t read(vmime::byte_t* const data, const size_t count) override {
    if (eof() || count == 0) return 0;
    try {
      const std::size_t n =
          pipe_.read(data, static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - taken_)));
      taken_ += n;
      return n;
    } catch (const MessagePipe::Broken& e) {
      throw vmime::exceptions::socket_exception(e.what());
    }
  }
  size_t skip(const size_t) override { throw vmime::exceptions::operation_not_supported(); }

 private:
  MessagePipe& pipe_;
  const std::uint64_t size_;
  std::uint64_t taken_ = 0;
};

vmime::net::folder::path toVmimePath(const std::vector<std::string>& names) {
  vmime::net::folder::path p;
  for (const auto& n : names) p.appendComponent(vmime::word(n, vmime::charsets::UTF_8));
  return p;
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
  // vmime appends only to an open folder, and opens each folder on a
  // connection (and sign-in) of its own: the folders last used stay open,
  // since a walk often goes back and forth between a few.
  static constexpr std::size_t kOpenFolders = 12;
  std::vector<std::pair<std::vector<std::string>, shared_ptr<vmime::net::folder>>> open;  // most recent last

  shared_ptr<vmime::net::folder> openFolder(const std::vector<std::string>& path) {
    for (auto it = open.begin(); it != open.end(); ++it)
      if (it->first == path) {
        auto entry = std::move(*it);
        open.erase(it);
        open.push_back(std::move(entry));
        return open.back().second;
      }
    if (open.size() >= kOpenFolders) {
      try {
        if (open.front().second->isOpen()) open.front().second->close(false);
      } catch (const vmime::exception&) {
      }
      open.erase(open.begin());
    }
    auto folder = store->getFolder(toVmimePath(path));
    folder->open(vmime::net::folder::MODE_READ_WRITE);
    open.emplace_back(path, folder);
    return folder;
  }

  explicit Impl(MailboxAccount a) : account(std::move(a)) {}

  void drop() {
    secret = nullptr;
    for (auto& [path, folder] : open) {
      try {
        if (folder->isOpen()) folder->close(false);
      } catch (...) {
      }
    }
    open.clear();
    if (store) {
      try {
        if (store->isConnected()) store->disconnect();
      } catch (...) {
      }
    }
    store.reset();
    session.reset();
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

ImapMailbox::ImapMailbox(MailboxAccount account) : impl_(std::make_unique<Impl>(std::move(account))) {
  ensurePlatform();
  static std::once_flag once;
  std::call_once(once, [] {
    auto* factory = sasl::SASLMechanismFactory::getInstance();
    if (!factory->isMechanismSupported("OAUTHBEARER"))
      factory->registerMechanism<OAuthBearerMechanism>("OAUTHBEARER");
    if (!factory->isMechanismSupported("XOAUTH2")) factory->registerMechanism<XOAuth2Mechanism>("XOAUTH2");
  });
}

ImapMailbox::~ImapMailbox() { disconnect(); }

const MailboxAccount& ImapMailbox::account() const { return impl_->account; }

void ImapMailbox::connect(const Secret& secret) {
  Impl& m = *impl_;
  m.drop();
  const MailboxAccount& a = m.account;
  if (a.host.empty()) throw RemoteError(RemoteError::Kind::Connect, "No server name given");
  if (a.user.empty()) throw RemoteError(RemoteError::Kind::SignIn, "No user name given");

  auto roots = loadCertificates(a.systemCaBundle.empty() ? std::filesystem::path(kDebianCaBundle) : a.systemCaBundle,
                                false);
  if (!a.caFile.empty()) {
    auto own = loadCertificates(a.caFile, true);
    roots.insert(roots.end(), own.begin(), own.end());
  }
  m.verifier = vmime::make_shared<ReportingVerifier>(std::move(roots));

  // vmime signs in again for every folder it opens (a connection of its
  // own): the secret is reached until the mailbox disconnects.
  m.secret = &secret;

  const bool implicitTls = a.port == 993;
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
    m.store->setTimeoutHandlerFactory(vmime::make_shared<QuietServerTimeoutFactory>());
    m.cut = std::make_shared<std::atomic<bool>>(false);
    m.store->setSocketFactory(
        vmime::make_shared<CuttableSocketFactory>(vmime::platform::getHandler()->getSocketFactory(), m.cut));
    m.store->connect();
  } catch (const cert::certificateException& e) {
    m.drop();
    throw RemoteError(RemoteError::Kind::Certificate,
                      "The server's certificate is not trusted (" + std::string(e.what()) +
                          "); subject: " + (m.verifier->refusedSubject.empty() ? "(unknown)" : m.verifier->refusedSubject));
  } catch (const vmime::exceptions::authentication_error& e) {
    m.drop();
    throw RemoteError(RemoteError::Kind::SignIn, "The server refused the sign-in: " + describe(e));
  } catch (const vmime::exceptions::sasl_exception& e) {
    m.drop();
    throw RemoteError(RemoteError::Kind::SignIn, "No sign-in method in common with the server: " + describe(e));
  } catch (const vmime::exception& e) {
    const bool certificate = !m.verifier->refusedSubject.empty();
    m.drop();
    if (certificate)
      throw RemoteError(RemoteError::Kind::Certificate, "The server's certificate is not trusted (" +
                                                            m.verifier->refusedReason +
                                                            "); subject: " + m.verifier->refusedSubject);
    throw RemoteError(RemoteError::Kind::Connect,
                      "Cannot connect to " + a.host + ":" + std::to_string(a.port) + ": " + describe(e));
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
  }
}

void ImapMailbox::disconnect() {
  if (impl_) impl_->drop();
}

bool ImapMailbox::connected() const { return impl_->store && impl_->store->isConnected(); }

char ImapMailbox::delimiter() const { return impl_->delimiter; }

std::vector<RemoteFolder> ImapMailbox::folders() {
  Impl& m = *impl_;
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
          case vmime::net::folderAttributes::SPECIALUSE_SENT: rf.use = SpecialUse::Sent; break;
          case vmime::net::folderAttributes::SPECIALUSE_TRASH: rf.use = SpecialUse::Trash; break;
          case vmime::net::folderAttributes::SPECIALUSE_DRAFTS: rf.use = SpecialUse::Drafts; break;
          case vmime::net::folderAttributes::SPECIALUSE_JUNK: rf.use = SpecialUse::Junk; break;
          default: break;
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
  Impl& m = *impl_;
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
  Impl& m = *impl_;
  if (!connected()) throw RemoteError(RemoteError::Kind::Dropped, "Not connected");
  const int f = vmimeFlags(flags);
  try {
    vmime::datetime date(internalDate, vmime::datetime::GMT);
    vmime::utility::inputStreamByteBufferAdapter in(reinterpret_cast<const vmime::byte_t*>(message.data()),
                                                    message.size());
    m.openFolder(folder)->addMessage(in, message.size(), f, &date);
  } catch (...) {
    m.rethrowAsRemote("APPEND");
  }
}

void ImapMailbox::append(const std::vector<std::string>& folder, std::uint64_t size,
                         const std::function<void(const MessageSink&)>& produce, const AppendFlags& flags,
                         std::time_t internalDate) {
  Impl& m = *impl_;
  if (!connected()) throw RemoteError(RemoteError::Kind::Dropped, "Not connected");
  const int f = vmimeFlags(flags);
  shared_ptr<vmime::net::folder> target;
  try {
    target = m.openFolder(folder);
  } catch (...) {
    m.rethrowAsRemote("APPEND");
  }

  // vmime takes the message from a stream it reads: it runs on a thread of
  // its own while this one makes the bytes, so that the attachment sources
  // are read where the caller reads its store.
  const PipedSend outcome = sendWhileMade(
      size,
      [&](MessagePipe& pipe) {
        vmime::datetime date(internalDate, vmime::datetime::GMT);
        PipeInputStream in(pipe, size);
        target->addMessage(in, static_cast<size_t>(size), f, &date);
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

}  // namespace qm::mailstore::remote
