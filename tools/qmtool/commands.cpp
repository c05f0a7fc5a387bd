/*
 * Holds the command table that main looks command names up in and prints as its help list, one
 * entry per command pairing its name, its run function and its help text.
 */
#include "qmtool/commands.h"

namespace qmtool {

// The array is a function-local static, so the returned span stays valid for the whole run; its
// order is both the order of the help lines and the order the names are matched in.
std::span<const Command> commands() {
  static const Command kCommands[] = {
      {"probe", runProbe, "FILE                 print the store layout"},
      {"index", runIndex, "FILE [--btree]       build the store index and print its figures"},
      {"list", runList, "FILE [--btree] [--json]        folders and items of a store"},
      {"show", runShow, "FILE NODEID [--btree] [--json] every field of one record"},
      {"scan", runScan, "FILE [--btree] [--json]        what a scan reports: folders, items, log rows"},
      {"convert", runConvert, "FILE OUT.pst [options]      save the store as a new PST (run without options for them)"},
      {"save-item", runSaveItem, "FILE NODEID OUTDIR --to msg|eml|rtf|html|pdf [options] save one mail as a file"},
      {"make-store", runMakeStore, "OUT --layout L [options] write a synthetic store for tests and benchmarks"},
  };
  return kCommands;
}

}  // namespace qmtool
