// The user's Kerberos ticket, looked at through GSSAPI before a connection
// signs in with it, so that a missing or expired ticket is told as such
// rather than as a refused sign-in.
#pragma once

#include <string>
#include <string_view>

namespace qm::mailstore::remote {

// Empty when the default credential cache (KRB5CCNAME) holds a ticket that
// is still valid and a ticket for the host-based service `service`@`host`
// (e.g. imap@mail.example.com) can be had with it; else why not, in words
// for the user ("No Kerberos ticket: run kinit …").
std::string kerberosTicketProblem(std::string_view service, std::string_view host);

}  // namespace qm::mailstore::remote
