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
// A small store does not need them and would pay for them: on a 1 MB store
// `list` peaked at 11.4 MB with huge pages against 6.4 MB without, as every
// thread's first segment is faulted in whole.  So they are asked for only
// when a file named on the command line is large enough for its tables to
// fill huge pages; a run that opens no such file (the window, a small store)
// keeps mimalloc's defaults.
//
// mimalloc reads its options once, when the process starts, before any
// constructor of ours runs, so they are set from the executable's
// pre-initialisation array, which runs first.  A setting in the environment
// (MIMALLOC_LARGE_OS_PAGES, MIMALLOC_EAGER_COMMIT_DELAY) wins.
#include <mimalloc.h>
#include <sys/stat.h>

#include <cstring>

namespace {

// Below this a store's tables stay within a few megabytes.
constexpr off_t kLargeFile = 64 << 20;

bool inEnvironment(char** envp, const char* name) {
  const std::size_t length = std::strlen(name);
  for (char** e = envp; e && *e; ++e)
    if (std::strncmp(*e, name, length) == 0 && (*e)[length] == '=') return true;
  return false;
}

bool isLargeFile(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kLargeFile;
}

// True when an argument, or the value of an `--option=value` argument, names
// a large regular file.
bool namesLargeFile(int argc, char** argv) {
  for (int i = 1; i < argc && argv; ++i) {
    const char* arg = argv[i];
    if (!arg || !*arg) continue;
    if (arg[0] == '-') {
      const char* value = std::strchr(arg, '=');
      if (value && isLargeFile(value + 1)) return true;
      continue;
    }
    if (isLargeFile(arg)) return true;
  }
  return false;
}

void setAllocatorOptions(int argc, char** argv, char** envp) {
  if (!namesLargeFile(argc, argv)) return;
  if (!inEnvironment(envp, "MIMALLOC_LARGE_OS_PAGES")) mi_option_enable(mi_option_large_os_pages);
  if (!inEnvironment(envp, "MIMALLOC_EAGER_COMMIT_DELAY")) mi_option_set(mi_option_eager_commit_delay, 0);
}

}  // namespace

__attribute__((section(".preinit_array"), used)) void (*const qmAllocatorOptions)(int, char**,
                                                                                  char**) = setAllocatorOptions;
