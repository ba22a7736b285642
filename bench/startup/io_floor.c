/* The bare I/O floor of start-up: lists each user folder named on the command
 * line and reads every ".txt" entry in it whole with open/read/close, touching
 * each byte once. Start-up of the program is measured against this. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char buffer[65536];
  char path[4096];
  unsigned long sum = 0;
  for (int i = 1; i < argc; ++i) {
    DIR* dir = opendir(argv[i]);
    if (dir == NULL) continue;
    struct dirent* entry;
    while ((entry = readdir(dir)) != NULL) {
      size_t length = strlen(entry->d_name);
      if (length <= 4 || memcmp(entry->d_name + length - 4, ".txt", 4) != 0) continue;
      snprintf(path, sizeof path, "%s/%s", argv[i], entry->d_name);
      int fd = open(path, O_RDONLY);
      if (fd < 0) continue;
      ssize_t got;
      while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t j = 0; j < got; ++j) sum += (unsigned char)buffer[j];
      }
      close(fd);
    }
    closedir(dir);
  }
  printf("%lu\n", sum);
  return 0;
}
