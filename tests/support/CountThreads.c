/* Preloaded into a run of frameloom by the tests, counts the threads it
 * starts: each pthread_create is counted and passed on, and at exit the count
 * is appended to the file FRAMELOOM_TEST_THREAD_LOG names. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>

static atomic_int Started;

typedef int (*CCreate)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

int pthread_create(pthread_t *Thread, const pthread_attr_t *Attributes, void *(*Start)(void *), void *Argument) {
    static CCreate Real;
    if (!Real) Real = (CCreate)dlsym(RTLD_NEXT, "pthread_create");
    atomic_fetch_add(&Started, 1);
    return Real(Thread, Attributes, Start, Argument);
}

__attribute__((destructor)) static void ReportThreads(void) {
    const char *Log = getenv("FRAMELOOM_TEST_THREAD_LOG");
    FILE *File = Log ? fopen(Log, "a") : NULL;
    if (!File) return;
    fprintf(File, "%d\n", atomic_load(&Started));
    fclose(File);
}
