#pragma once

#include <span>
#include <string>
#include <vector>

namespace qmtool {

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
  const char* help;  // its line of the usage text: arguments and what it does
};

// Every command qmtool knows; each lives in a file of its own and is listed here.
std::span<const Command> commands();

int runProbe(const std::vector<std::string>& args);      // cmd_probe.cpp
int runIndex(const std::vector<std::string>& args);      // cmd_index.cpp
int runList(const std::vector<std::string>& args);       // cmd_list.cpp
int runShow(const std::vector<std::string>& args);       // cmd_show.cpp
int runMakeStore(const std::vector<std::string>& args);  // cmd_make_store.cpp
int runScan(const std::vector<std::string>& args);       // cmd_scan.cpp
int runConvert(const std::vector<std::string>& args);    // cmd_convert.cpp
int runSaveItem(const std::vector<std::string>& args);   // cmd_save_item.cpp

}  // namespace qmtool
