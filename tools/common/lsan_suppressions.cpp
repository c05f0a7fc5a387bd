// Leak-checker suppressions of the test program and of qmtool.  Fontconfig keeps the font
// patterns that pango's per-thread font map asks for until the process ends;
// the leak checker sees them as lost.  Their number is bounded by the fonts
// and characters used, not by the documents drawn.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The list of suppressions used would land in the output that tests compare.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
