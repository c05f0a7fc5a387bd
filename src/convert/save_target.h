// What a save writes: the one name for the kind of output, from the save
// dialog and the mail list's menu to the writer.
#pragma once

namespace qm::convert {

enum class SaveTarget {
  Pst,
  Msg,
  Eml,
  Rtf,
  Html,
  Pdf,
  Dbx,
  Mbox,
  ContactsCsv,
  Office365,    // a mailbox on outlook.office365.com over IMAP
  Exchange,     // a mailbox on an Exchange server over IMAP
  ExistingPst,  // added to the PST at the destination
};

// One file per mail (MSG, EML, RTF, HTML, PDF): the targets a single item
// can be saved as.
constexpr bool isMailFileTarget(SaveTarget t) { return t >= SaveTarget::Msg && t <= SaveTarget::Pdf; }
// Files outside a store: one file per mail, DBX, MBOX, contacts CSV.
constexpr bool isFileTarget(SaveTarget t) { return t >= SaveTarget::Msg && t <= SaveTarget::ContactsCsv; }
// A mailbox or store the program does not make itself.
constexpr bool isRemoteTarget(SaveTarget t) {
  return t == SaveTarget::Office365 || t == SaveTarget::Exchange || t == SaveTarget::ExistingPst;
}

}  // namespace qm::convert
