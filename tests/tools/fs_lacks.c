/* SPDX-License-Identifier: Apache-2.0 */
/* A system that lacks what some lack, for the kwrsa tests, preloaded into kwrsa (Linux, glibc).
 * KWRSA_FS_LACKS names what is missing, comma-separated:
 *   tmpfile  files made without a name (open with O_TMPFILE fails with EOPNOTSUPP, as on FAT);
 *   links    hard links (link and linkat fail with EPERM, as on FAT);
 *   threads  new threads (pthread_create fails with EAGAIN, as at a limit of threads or of
 *            memory for their stacks);
 *   life_at_second_link  not a lack: kwrsa is killed (SIGKILL) as it asks for its second hard
 *            link, as a user's kill between the two files keygen names;
 *   close    a close() that succeeds (close of a file named *.partial fails with EIO, after
 *            closing it, as a network file system's may report a write it could not make);
 *   first_write  a standard output that takes writes but the first (the first flush of
 *            standard output with bytes in it writes to /dev/full, and fails with ENOSPC). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int lacks(const char *what) {
  const char *list = getenv("KWRSA_FS_LACKS");
  return list != NULL && strstr(list, what) != NULL;
}

typedef int (*open_fn)(const char *, int, ...);

static int open_unless_lacking(const char *real_name, const char *path, int flags, mode_t mode) {
  open_fn real;
  void *address;
  if ((flags & O_TMPFILE) == O_TMPFILE && lacks("tmpfile")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  address = dlsym(RTLD_NEXT, real_name);
  memcpy(&real, &address, sizeof real);
  return real(path, flags, mode);
}

/* The mode argument is there only where the flags create a file. */
static mode_t mode_of(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
             ? (mode_t)va_arg(arguments, int)
             : 0;
}

/* open, and open64 for a program built with 64-bit file offsets where they are not the default */
#define OPEN_UNLESS_LACKING(name)                       \
  int name(const char *path, int flags, ...) {          \
    va_list arguments;                                  \
    mode_t mode;                                        \
    va_start(arguments, flags);                         \
    mode = mode_of(flags, arguments);                   \
    va_end(arguments);                                  \
    return open_unless_lacking(#name, path, flags, mode); \
  }
OPEN_UNLESS_LACKING(open)
OPEN_UNLESS_LACKING(open64)

/* Whether a hard link is refused here, as FAT refuses it. */
static int refused_link(void) {
  static int links_asked;
  if (++links_asked == 2 && lacks("life_at_second_link")) raise(SIGKILL);
  if (!lacks("links")) return 0;
  errno = EPERM;
  return 1;
}

int link(const char *from, const char *to) {
  int (*real)(const char *, const char *);
  void *address = dlsym(RTLD_NEXT, "link");
  memcpy(&real, &address, sizeof real);
  return refused_link() ? -1 : real(from, to);
}

int linkat(int from_folder, const char *from, int to_folder, const char *to, int flags) {
  int (*real)(int, const char *, int, const char *, int);
  void *address = dlsym(RTLD_NEXT, "linkat");
  memcpy(&real, &address, sizeof real);
  return refused_link() ? -1 : real(from_folder, from, to_folder, to, flags);
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attributes, void *(*run)(void *),
                   void *argument) {
  int (*real)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
  void *address = dlsym(RTLD_NEXT, "pthread_create");
  memcpy(&real, &address, sizeof real);
  return lacks("threads") ? EAGAIN : real(thread, attributes, run, argument);
}

int fflush(FILE *stream) {
  static int failed;
  int (*real)(FILE *);
  int result, saved, full;
  void *address = dlsym(RTLD_NEXT, "fflush");
  memcpy(&real, &address, sizeof real);
  if (failed || stream != stdout || __fpending(stdout) == 0 || !lacks("first_write"))
    return real(stream);
  failed = 1;
  saved = dup(STDOUT_FILENO);
  full = open("/dev/full", O_WRONLY);
  if (saved < 0 || full < 0 || dup2(full, STDOUT_FILENO) < 0) abort();
  result = real(stream);
  if (dup2(saved, STDOUT_FILENO) < 0) abort();
  close(saved);
  close(full);
  return result;
}

int close(int fd) {
  int (*real)(int);
  char link[64], name[4096];
  ssize_t n = -1;
  void *address = dlsym(RTLD_NEXT, "close");
  memcpy(&real, &address, sizeof real);
  if (lacks("close")) {
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    n = readlink(link, name, sizeof name);
  }
  if (n > 8 && memcmp(name + n - 8, ".partial", 8) == 0) {
    real(fd);
    errno = EIO;
    return -1;
  }
  return real(fd);
}
