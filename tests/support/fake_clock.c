/* Preloaded into the program under test: time() answers QINGHE_FAKE_TIME
 * (seconds since the epoch) when that variable is set, and the real clock
 * otherwise. With TZ=UTC this fixes both the seed and the paper file names. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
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
