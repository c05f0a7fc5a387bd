// How a value given for a property tag becomes the value stored: callers
// pass what they have (an integer for a boolean flag, text for either string
// type, an OLE date for a time) and the tag's type decides.
#pragma once

#include "mailstore/property.h"

namespace qm::mailstore {

// The value to store for `tag`:
// - Boolean tags take booleans and integers (non-zero is true);
// - Int16/Int32/Int64/Currency/Error tags take booleans and integers that fit;
// - text tags (0x001E and 0x001F, single or multi-valued) take text of either
//   type, held as PropType::String: the store writes it in its own string type;
// - SysTime tags take FILETIMEs, OLE dates (AppTime/Double: days since
//   1899-12-30) and non-negative Int64 ticks;
// - Float/Double/AppTime tags take floating values and integers;
// - Binary and Object tags take bytes; other types only their own type.
// Throws StoreError (InvalidArgument) for anything else.
PropValue coerceToTag(PropTag tag, const PropValue& given);

// OLE automation dates ([MS-OAUT] 2.2.25) and FILETIMEs.  Throws StoreError
// (InvalidArgument) for dates before 1601 or not finite.
FileTime fileTimeFromOleDate(double date);
double oleDateFromFileTime(FileTime time);

}  // namespace qm::mailstore
