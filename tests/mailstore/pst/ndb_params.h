// The node database writer's test parameters: a layout, an encoding, and
// whether the file is an OST; named for gtest as "Unicode_Permute_ost".
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "store/ndb/codec.h"
#include "store/ndb/layout.h"

namespace qm::mailstore::pst {

struct NdbParams {
  store::LayoutKind layout;
  store::Encoding encoding;
  bool ost;
};

inline std::string paramName(const testing::TestParamInfo<NdbParams>& info) {
  std::string s = std::string(store::layoutName(info.param.layout)) + "_" +
                  std::string(store::encodingName(info.param.encoding)) + (info.param.ost ? "_ost" : "");
  for (auto& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

}  // namespace qm::mailstore::pst
