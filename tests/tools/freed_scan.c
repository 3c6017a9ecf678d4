/* SPDX-License-Identifier: Apache-2.0 */
/* A released-memory scanner for the kwrsa tests, preloaded into kwrsa (Linux, glibc): every block
 * the program releases is searched, before it goes, for the bytes of KWRSA_FREED_NEEDLE (a piece
 * of a private key's text), and each block that holds them is told on standard error. */
#define _GNU_SOURCE
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void __libc_free(void *);

void free(void *p) {
  const char *needle = getenv("KWRSA_FREED_NEEDLE");
  if (p != NULL && needle != NULL && *needle != '\0' &&
      memmem(p, malloc_usable_size(p), needle, strlen(needle)) != NULL) {
    static const char said[] = "freed_scan: a released block holds the needle\n";
    ssize_t written = write(2, said, sizeof said - 1);
    (void)written;
  }
  __libc_free(p);
}
