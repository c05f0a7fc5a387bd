// Settings of mimalloc for the programs that link it.
//
// The index builders and the copy fill tables of tens of megabytes once, and
// each 4 KB page of them costs a page fault on first touch (dear on a virtual
// machine).  With large OS pages mimalloc asks for transparent huge pages
// (madvise), where a 2 MB page costs one fault; without the commit delay the
// sweep threads' first segments get them too.  On a 900 MB store `index` took
// 16,000 faults before and 420 after, and about 40 % less time; peak memory
// grows by whole huge pages (about 35 MB there).
//
// mimalloc reads its options once, when the process starts, before any
// constructor of ours runs, so they are set from the executable's
// pre-initialisation array, which runs first.  A setting in the environment
// (MIMALLOC_LARGE_OS_PAGES, MIMALLOC_EAGER_COMMIT_DELAY) wins.
#include <mimalloc.h>

#include <cstring>

namespace {

bool inEnvironment(char** envp, const char* name) {
  const std::size_t length = std::strlen(name);
  for (char** e = envp; e && *e; ++e)
    if (std::strncmp(*e, name, length) == 0 && (*e)[length] == '=') return true;
  return false;
}

void setAllocatorOptions(int, char**, char** envp) {
  if (!inEnvironment(envp, "MIMALLOC_LARGE_OS_PAGES")) mi_option_enable(mi_option_large_os_pages);
  if (!inEnvironment(envp, "MIMALLOC_EAGER_COMMIT_DELAY")) mi_option_set(mi_option_eager_commit_delay, 0);
}

}  // namespace

__attribute__((section(".preinit_array"), used)) void (*const qmAllocatorOptions)(int, char**,
                                                                                  char**) = setAllocatorOptions;
