/* The bare I/O floor of start-up: lists each user folder named on the command
 * line and reads every ".txt" entry in it whole with open/read/close, touching
 * each byte once. Start-up of the program is measured against this.
 *
 * Usage: qinghe_io_floor [-j THREADS] FOLDER...
 * With -j the folders are listed first and THREADS threads then read the
 * files, each taking the next one not taken yet: the floor of a parallel
 * reader. Without it one thread lists and reads folder after folder. */
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int isPaper(const char* name) {
  size_t length = strlen(name);
  return length > 4 && memcmp(name + length - 4, ".txt", 4) == 0;
}

static unsigned long readWhole(const char* path, char* buffer, size_t size) {
  unsigned long sum = 0;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  ssize_t got;
  while ((got = read(fd, buffer, size)) > 0) {
    for (ssize_t j = 0; j < got; ++j) sum += (unsigned char)buffer[j];
  }
  close(fd);
  return sum;
}

static unsigned long serialFloor(int count, char** folders) {
  static char buffer[65536];
  char path[4096];
  unsigned long sum = 0;
  for (int i = 0; i < count; ++i) {
    DIR* dir = opendir(folders[i]);
    if (dir == NULL) continue;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
      if (!isPaper(entry->d_name)) continue;
      snprintf(path, sizeof path, "%s/%s", folders[i], entry->d_name);
      sum += readWhole(path, buffer, sizeof buffer);
    }
    closedir(dir);
  }
  return sum;
}

/* The paths of all papers, listed before the threads start. */
static char** paths;
static size_t pathCount;
static size_t nextPath;
static pthread_mutex_t nextMutex = PTHREAD_MUTEX_INITIALIZER;

static void* reader(void* result) {
  static __thread char buffer[65536];
  unsigned long sum = 0;
  for (;;) {
    pthread_mutex_lock(&nextMutex);
    size_t index = nextPath++;
    pthread_mutex_unlock(&nextMutex);
    if (index >= pathCount) break;
    sum += readWhole(paths[index], buffer, sizeof buffer);
  }
  *(unsigned long*)result = sum;
  return NULL;
}

static unsigned long parallelFloor(int threads, int count, char** folders) {
  size_t capacity = 1024;
  paths = malloc(capacity * sizeof *paths);
  for (int i = 0; i < count; ++i) {
    DIR* dir = opendir(folders[i]);
    if (dir == NULL) continue;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
      if (!isPaper(entry->d_name)) continue;
      if (pathCount == capacity) paths = realloc(paths, (capacity *= 2) * sizeof *paths);
      size_t size = strlen(folders[i]) + strlen(entry->d_name) + 2;
      paths[pathCount] = malloc(size);
      snprintf(paths[pathCount++], size, "%s/%s", folders[i], entry->d_name);
    }
    closedir(dir);
  }
  pthread_t ids[64];
  unsigned long sums[64];
  if (threads > 64) threads = 64;
  for (int t = 0; t < threads; ++t) pthread_create(&ids[t], NULL, reader, &sums[t]);
  unsigned long sum = 0;
  for (int t = 0; t < threads; ++t) {
    pthread_join(ids[t], NULL);
    sum += sums[t];
  }
  return sum;
}

int main(int argc, char** argv) {
  int threads = 0;
  if (argc > 2 && strcmp(argv[1], "-j") == 0) {
    threads = atoi(argv[2]);
    argc -= 2;
    argv += 2;
  }
  unsigned long sum = threads > 0 ? parallelFloor(threads, argc - 1, argv + 1) : serialFloor(argc - 1, argv + 1);
  printf("%lu\n", sum);
  return 0;
}
