// Settings of mimalloc for the programs that link it.
//
// The index builders and the copy fill tables of tens of megabytes once, and
// each 4 KB page of them costs a page fault on first touch.  With large OS
// pages mimalloc asks for transparent huge pages (madvise), where a 2 MB page
// costs one fault; without the commit delay the sweep threads' first segments
// get them too.  On a 900 MB store `index` took 16,000 faults before and 6,600
// after, and a fifth less time; peak memory grows by whole huge pages.  A
// setting in the environment (MIMALLOC_LARGE_OS_PAGES) wins.
#include <mimalloc.h>

#include <cstdlib>

namespace {

[[maybe_unused]] const bool kLargePages = [] {
  if (std::getenv("MIMALLOC_LARGE_OS_PAGES")) return false;
  mi_option_enable(mi_option_large_os_pages);
  mi_option_set(mi_option_eager_commit_delay, 0);
  return true;
}();

}  // namespace
