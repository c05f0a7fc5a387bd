// Leak-checker suppressions of the test programs, qmtool and quillmark, all in
// libraries we link, none in our code:
// - Fontconfig keeps the font patterns that pango's per-thread font map asks
//   for until the process ends; the leak checker sees them as lost.  Their
//   number is bounded by the fonts and characters used, not by the documents
//   drawn.
// - Cairo's PDF surface loses one small buffer in cairo_surface_finish when
//   it finishes a document whose text it subset from an OpenType (CFF) font
//   such as Noto CJK.  The leak checker's quick stacks end inside the library,
//   so the library is named.
// - vmime's IMAP response parser loses some parse nodes of each response, and
//   an exception copy when a TLS read fails.
// - MIT's GSSAPI library, loaded by libgssglue as its Kerberos mechanism,
//   loses one small allocation of its own per process (a Kerberos sign-in).
// - libdbus keeps one buffer of the session bus connection Qt opens on a real
//   X display (the desktop's settings and accessibility), never freed.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libcairo.so\n"
         "leak:libvmime.so\n"
         "leak:libgssapi_krb5.so\n"
         "leak:libdbus-1.so\n";
}

// The list of suppressions used would land in the output that tests compare.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
