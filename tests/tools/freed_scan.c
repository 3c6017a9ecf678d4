/* SPDX-License-Identifier: Apache-2.0 */
/* A released-memory scanner for the kwrsa tests, preloaded into kwrsa (Linux, glibc): every block
 * the program releases is searched, before it goes, for the bytes of KWRSA_FREED_NEEDLE (a piece
 * of a private key's text), and each block that holds them is told on standard error. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void __libc_free(void *);

/* The needle: KWRSA_FREED_NEEDLE, or the first line of the file KWRSA_FREED_NEEDLE_FILE names, for
 * a program that copies its environment into blocks it frees (a process that starts others does),
 * where the needle itself would be found. Read once, with system calls alone: free() may be
 * called before anything else is ready. */
static const char *needle_of(void) {
  static char line[512];
  static int read_once;
  const char *path;
  if (!read_once) {
    read_once = 1;
    path = getenv("KWRSA_FREED_NEEDLE_FILE");
    if (path != NULL) {
      int fd = open(path, O_RDONLY);
      if (fd >= 0) {
        ssize_t n = read(fd, line, sizeof line - 1);
        line[n > 0 ? n : 0] = '\0';
        line[strcspn(line, "\n")] = '\0';
        close(fd);
      }
    }
  }
  return line[0] != '\0' ? line : getenv("KWRSA_FREED_NEEDLE");
}

void free(void *p) {
  const char *needle = needle_of();
  if (p != NULL && needle != NULL && *needle != '\0' &&
      memmem(p, malloc_usable_size(p), needle, strlen(needle)) != NULL) {
    static const char said[] = "freed_scan: a released block holds the needle\n";
    ssize_t written = write(2, said, sizeof said - 1);
    (void)written;
  }
  __libc_free(p);
}
