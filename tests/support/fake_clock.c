/* Preloaded into the program under test: while QINGHE_FAKE_TIME is set, time()
 * answers it (seconds since the epoch) and the OS random source gives zero
 * bytes, so that with TZ=UTC the run's seed is exactly that time and the paper
 * file names are fixed. Without the variable both behave as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>

time_t time(time_t* out) {
  const char* fixed = getenv("QINGHE_FAKE_TIME");
  time_t now;
  if (fixed != NULL) {
    now = (time_t)strtoll(fixed, NULL, 10);
  } else {
    struct timespec clockNow;
    clock_gettime(CLOCK_REALTIME, &clockNow);
    now = clockNow.tv_sec;
  }
  if (out != NULL) *out = now;
  return now;
}

ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  if (getenv("QINGHE_FAKE_TIME") != NULL) {
    memset(buffer, 0, length);
    return (ssize_t)length;
  }
  ssize_t (*real)(void*, size_t, unsigned int) = (ssize_t(*)(void*, size_t, unsigned int))dlsym(RTLD_NEXT, "getrandom");
  return real(buffer, length, flags);
}
