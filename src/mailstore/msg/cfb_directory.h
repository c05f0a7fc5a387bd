// The directory of a compound file ([MS-CFB] 2.6): the children of each
// storage relinked as balanced red-black trees.
#pragma once

#include <cstdint>
#include <span>

#include "base/bytes.h"

namespace qm::mailstore {

// libgsf links the children of a storage as one all-black chain: valid as a
// search tree but not as the red-black tree [MS-CFB] 2.6.4 asks for, and a
// reader walking it recursively goes one level deeper per sibling.  This
// relinks every storage's children, in place, as a tree built from the
// middle of the sorted names, its deepest level red.  Returns false (file
// unchanged) when the bytes are not a compound file it can follow.
bool balanceDirectoryTrees(Bytes& file);
// The same over a file mapped into memory.
bool balanceDirectoryTrees(std::span<std::uint8_t> file);

}  // namespace qm::mailstore
