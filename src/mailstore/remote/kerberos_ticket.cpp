/*
 * Checks the default Kerberos credential before a GSSAPI sign-in and returns a sentence for the
 * user when it cannot be used. The target service name is imported first, then the default
 * initiator credential is acquired and its remaining lifetime read. Last, a first security-context
 * step is run locally so that the service ticket is fetched. Small holder types release each
 * GSSAPI handle on every return path.
 */
#include "mailstore/remote/kerberos_ticket.h"

#include <gssapi/gssapi.h>

namespace qm::mailstore::remote {

namespace {

// Joins all the messages GSSAPI has for one status code with "; ", looping while the message
// context is nonzero. A display failure stops the loop and keeps what was gathered so far.
std::string statusText(OM_uint32 code, int type) {
  std::string out;
  OM_uint32 context = 0;
  do {
    OM_uint32 minor = 0;
    gss_buffer_desc text{};
    if (GSS_ERROR(gss_display_status(&minor, code, type, GSS_C_NO_OID, &context, &text))) break;
    if (!out.empty()) out += "; ";
    out.append(static_cast<const char*>(text.value), text.length);
    gss_release_buffer(&minor, &text);
  } while (context != 0);
  return out;
}

// The mechanism's own words (Kerberos's) where it gave any, else GSSAPI's.
std::string describe(OM_uint32 major, OM_uint32 minor) {
  std::string text = minor ? statusText(minor, GSS_C_MECH_CODE) : std::string();
  return text.empty() ? statusText(major, GSS_C_GSS_CODE) : text;
}

// Each holder frees its handle only when one was actually obtained, so an early return before the
// call that fills it releases nothing.
struct Credential {
  gss_cred_id_t id = GSS_C_NO_CREDENTIAL;
  ~Credential() {
    OM_uint32 minor = 0;
    if (id != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &id);
  }
};

struct Name {
  gss_name_t id = GSS_C_NO_NAME;
  ~Name() {
    OM_uint32 minor = 0;
    if (id != GSS_C_NO_NAME) gss_release_name(&minor, &id);
  }
};

struct Context {
  gss_ctx_id_t id = GSS_C_NO_CONTEXT;
  ~Context() {
    OM_uint32 minor = 0;
    if (id != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &id, GSS_C_NO_BUFFER);
  }
};

}  // namespace

std::string kerberosTicketProblem(std::string_view service, std::string_view host) {
  OM_uint32 minor = 0;
  // The service's name first: libgssglue loads its mechanisms (Kerberos's)
  // on the first name it imports, and knows none before.
  const std::string serviceName = std::string(service) + "@" + std::string(host);
  gss_buffer_desc nameText{serviceName.size(), const_cast<char*>(serviceName.data())};
  Name target;
  OM_uint32 major = gss_import_name(&minor, &nameText, GSS_C_NT_HOSTBASED_SERVICE, &target.id);
  if (GSS_ERROR(major)) return "Kerberos cannot name the service " + serviceName + ": " + describe(major, minor);
  Credential credential;
  OM_uint32 lifetime = 0;
  major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET, GSS_C_INITIATE, &credential.id,
                           nullptr, &lifetime);
  if (major == GSS_S_CREDENTIALS_EXPIRED) return "The Kerberos ticket has expired: run kinit";
  if (GSS_ERROR(major)) return "No Kerberos ticket: run kinit (" + describe(major, minor) + ")";
  // A credential can be acquired yet have no time left, so a zero lifetime from this inquiry is
  // treated as an expired ticket, the same as GSS_S_CREDENTIALS_EXPIRED.
  major = gss_inquire_cred(&minor, credential.id, nullptr, &lifetime, nullptr, nullptr);
  if (major == GSS_S_CREDENTIALS_EXPIRED || (!GSS_ERROR(major) && lifetime == 0))
    return "The Kerberos ticket has expired: run kinit";

  // The first step of the sign-in's own exchange, sent nowhere: it asks the
  // KDC for the service's ticket (kept in the cache for the sign-in).
  Context context;
  gss_buffer_desc token{};
  major = gss_init_sec_context(&minor, credential.id, &context.id, target.id, GSS_C_NO_OID, GSS_C_MUTUAL_FLAG, 0,
                               GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr, &token, nullptr, nullptr);
  OM_uint32 ignored = 0;
  // The output token is dropped at once because only the status matters here; the Context holder
  // deletes the half-made context.
  gss_release_buffer(&ignored, &token);
  if (major == GSS_S_CREDENTIALS_EXPIRED) return "The Kerberos ticket has expired: run kinit";
  if (GSS_ERROR(major))
    return "Kerberos gives no ticket for the service " + serviceName + ": " + describe(major, minor);
  return {};
}

}  // namespace qm::mailstore::remote
