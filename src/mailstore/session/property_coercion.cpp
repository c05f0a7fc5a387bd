/*
 * Turns a value given for a property tag into the value the tag's type stores, or throws a
 * StoreError (InvalidArgument) that names the tag and the given type. coerceToTag picks a branch
 * by the tag's type and uses integerOf and floatingOf to read the given value. Times move between
 * OLE dates and FILETIME ticks through the two date functions, which coerceToTag calls for SysTime
 * and AppTime tags.
 */
#include "mailstore/session/property_coercion.h"

#include <cmath>
#include <limits>

#include "mailstore/mail_store_error.h"

namespace qm::mailstore {

namespace {

// FILETIME counts 100-nanosecond ticks, so a day is 86400 seconds times 10^7 ticks.
constexpr double kTicksPerDay = 864000000000.0;
// Days from 1601-01-01 to 1899-12-30.
constexpr double kOleEpochDays = 109205.0;

// Marked noreturn so that each case of coerceToTag can end in a call to it with no fall-through
// into the next case.
[[noreturn]] void refuse(PropTag tag, const PropValue& given, const char* why) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "property 0x%08X cannot take a value of type 0x%04X: %s", tag.value(),
                static_cast<unsigned>(given.type()), why);
  throw StoreError(StoreErrorCode::InvalidArgument, buf);
}

// Booleans, errors and currency count as integers here, so an integer tag accepts them; text,
// floating values and times give nullopt.
std::optional<std::int64_t> integerOf(const PropValue& v) {
  switch (v.type()) {
    case PropType::Int16:
    case PropType::Int32:
    case PropType::Int64:
    case PropType::Boolean:
    case PropType::Error:
    case PropType::Currency: return v.asInteger();
    default: return std::nullopt;
  }
}

std::optional<double> floatingOf(const PropValue& v) {
  if (const auto* d = std::get_if<double>(&v.data())) return *d;
  // Booleans are left out here, so a Float, Double or AppTime tag refuses a boolean even though
  // integer tags accept one.
  if (auto i = integerOf(v); i && v.type() != PropType::Boolean) return static_cast<double>(*i);
  return std::nullopt;
}

}  // namespace

FileTime fileTimeFromOleDate(double date) {
  if (!std::isfinite(date)) throw StoreError(StoreErrorCode::InvalidArgument, "the date is not a number");
  // Before 1899-12-30 the whole part counts days backwards while the
  // fraction still counts the time of day forwards.
  const double whole = std::trunc(date);
  // The fraction is made positive. For example, -1.25 (the day before the epoch at 06:00) becomes
  // -1 + 0.25 = -0.75 days, which is a plain linear count.
  const double real = whole + std::fabs(date - whole);
  const double ticks = std::round((real + kOleEpochDays) * kTicksPerDay);
  // A negative tick count is a date before 1601. The upper bound keeps the rounded double below
  // the signed 64-bit range.
  if (ticks < 0 || ticks >= 9.2e18) throw StoreError(StoreErrorCode::InvalidArgument, "the date is outside the FILETIME range");
  return FileTime{static_cast<std::uint64_t>(ticks)};
}

double oleDateFromFileTime(FileTime time) {
  const double real = static_cast<double>(time.ticks) / kTicksPerDay - kOleEpochDays;
  // At or after the OLE epoch, the linear day count is the OLE date itself.
  if (real >= 0) return real;
  const double whole = std::floor(real);
  const double fraction = real - whole;
  return fraction == 0 ? whole : whole + 1 - fraction;
}

PropValue coerceToTag(PropTag tag, const PropValue& given) {
  const PropType want = tag.type;
  const PropType have = given.type();
  switch (want) {
    case PropType::String:
    case PropType::String8:
      // Text of either string type is stored as PropType::String, so a String8 tag given UTF-8
      // text keeps it unchanged.
      if (const auto* s = given.asString()) return PropValue(PropType::String, *s);
      refuse(tag, given, "text expected");
    case PropType::MvString:
    case PropType::MvString8:
      if (const auto* v = std::get_if<std::vector<std::string>>(&given.data())) return PropValue(PropType::MvString, *v);
      refuse(tag, given, "a list of texts expected");
    case PropType::Boolean:
      // Any non-zero integer is true: 2 gives true and 0 gives false.
      if (auto i = integerOf(given)) return PropValue::boolean(*i != 0);
      refuse(tag, given, "a boolean or an integer expected");
    case PropType::Int16:
    case PropType::Int32:
    case PropType::Error:
    case PropType::Int64:
    case PropType::Currency: {
      const auto i = integerOf(given);
      if (!i) refuse(tag, given, "an integer expected");
      if (want == PropType::Int16) {
        // For example, 40000 is refused for an Int16 tag, while -32768 fits.
        if (*i < std::numeric_limits<std::int16_t>::min() || *i > std::numeric_limits<std::int16_t>::max())
          refuse(tag, given, "the value does not fit 16 bits");
        return PropValue(want, static_cast<std::int16_t>(*i));
      }
      if (want == PropType::Int32 || want == PropType::Error) {
        // Unsigned 32-bit values (flags, colours) are accepted as their bits.
        if (*i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::uint32_t>::max())
          refuse(tag, given, "the value does not fit 32 bits");
        // Values from INT32_MIN to UINT32_MAX pass, and the upper half keeps its bits: 4294967295
        // (0xFFFFFFFF) is stored as -1.
        return PropValue(want, static_cast<std::int32_t>(static_cast<std::uint32_t>(*i)));
      }
      // Int64 and Currency tags keep the full 64-bit integer.
      return PropValue(want, *i);
    }
    case PropType::SysTime:
      if (have == PropType::SysTime) return given;
      if (have == PropType::AppTime || have == PropType::Double)
        return PropValue::time(fileTimeFromOleDate(std::get<double>(given.data())));
      // Only Int64 values are taken as raw ticks. An Int32 value falls through to the refusal.
      if (have == PropType::Int64) {
        const auto ticks = std::get<std::int64_t>(given.data());
        if (ticks < 0) refuse(tag, given, "a negative FILETIME");
        return PropValue::time(FileTime{static_cast<std::uint64_t>(ticks)});
      }
      refuse(tag, given, "a time expected");
    case PropType::Float:
    case PropType::Double:
    case PropType::AppTime:
      // Only an AppTime tag turns a FILETIME into an OLE date. Float and Double tags refuse times.
      if (have == PropType::SysTime && want == PropType::AppTime)
        return PropValue(want, oleDateFromFileTime(std::get<FileTime>(given.data())));
      if (auto d = floatingOf(given)) return PropValue(want, *d);
      refuse(tag, given, "a number expected");
    case PropType::Binary:
    case PropType::Object:
      if (const auto* b = given.asBinary()) return PropValue(want, *b);
      refuse(tag, given, "bytes expected");
    default:
      // Any other type is passed through unchanged, but only when it matches the tag's type
      // exactly.
      if (have == want) return given;
      refuse(tag, given, "the value's type differs from the tag's");
  }
}

}  // namespace qm::mailstore
