// The ThreadSanitizer builds of qmtool and the test programs look names up
// at once on the caller's thread in place of glibc's asynchronous lookup
// (getaddrinfo_a), which vmime's sockets use to connect with a time-out.
// glibc makes each such lookup on a helper thread it starts itself, out of
// the sanitizer's sight: the first allocation there finds no sanitizer
// state for the thread and the process dies (SIGSEGV in the sanitizer's
// allocator, under getaddrinfo called from glibc's gai_misc.c, no report).
// Only these builds take the definitions below; an executable's own
// definitions come before the C library's for every library it loads.
#include <netdb.h>

extern "C" int getaddrinfo_a(int, struct gaicb* list[], int count, struct sigevent*) noexcept {
  for (int i = 0; i < count; ++i)
    if (list[i])
      list[i]->__return = getaddrinfo(list[i]->ar_name, list[i]->ar_service, list[i]->ar_request, &list[i]->ar_result);
  return 0;
}

// Every lookup is complete when getaddrinfo_a() returns.
extern "C" int gai_suspend(const struct gaicb* const[], int, const struct timespec*) noexcept { return 0; }
extern "C" int gai_error(struct gaicb* request) noexcept { return request->__return; }
extern "C" int gai_cancel(struct gaicb*) noexcept { return EAI_ALLDONE; }
