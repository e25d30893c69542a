/* The time from a wake to the next write, as a program's threads spend it:
 * an LD_PRELOAD shim that reads CLOCK_MONOTONIC when a futex wait returns
 * (syscall(SYS_futex, ..., FUTEX_WAIT_BITSET_PRIVATE, ...), as hx16's
 * foreground and bench/wake_floor.c wait) and again when that thread next
 * calls write(2) on its standard output, and appends the difference (ns, one
 * 8-byte number a wake) to the file WAKE_TO_WRITE_OUT names. A wake with no
 * write before the next wait counts nothing. bench/frame_work.py preloads it
 * into hx16 and into the floor loop, side by side.
 *
 * Build: cc -O2 -shared -fPIC -o wake_to_write.so wake_to_write.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static long (*real_syscall)(long, ...);
static ssize_t (*real_write)(int, const void*, size_t);
static int out = -1;
static __thread int64_t woke = 0;

static int64_t Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000LL + t.tv_nsec;
}

__attribute__((constructor)) static void Init(void) {
    real_syscall = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
    real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const char* path = getenv("WAKE_TO_WRITE_OUT");
    if (path != NULL) out = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

long syscall(long number, ...) {
    va_list args;
    va_start(args, number);
    long a[6];
    for (int i = 0; i < 6; ++i) a[i] = va_arg(args, long);
    va_end(args);
    const long result = real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    if (number == SYS_futex && (a[1] & FUTEX_CMD_MASK) == FUTEX_WAIT_BITSET) woke = Now();
    return result;
}

ssize_t write(int fd, const void* bytes, size_t length) {
    if (fd == 1 && woke != 0) {
        const int64_t spent = Now() - woke;
        woke = 0;
        if (out >= 0) (void)!real_write(out, &spent, sizeof spent);
    }
    return real_write(fd, bytes, length);
}
