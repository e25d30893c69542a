/* The least a key stamp can be off: a bare program on a terminal in raw
 * mode that stamps every byte it reads with CLOCK_MONOTONIC the moment the
 * read returns, and writes each stamp (ns) on a line of its own to FILE.
 * With RATE, a second thread meanwhile writes two changed figures to the
 * terminal RATE times a second on an absolute deadline (bench/wake_floor.c's
 * display), as hx16's foreground draws while its input thread stamps.
 * bench/stamp_error.py runs both forms in tmux panes beside hx16 and sends
 * them all the same keys, for what the delivery path alone adds to a stamp.
 * q ends it.
 *
 * Usage: stamp_floor FILE [RATE] */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "wake_floor.h"

static long rate;

static void* Display(void* unused) {
    (void)unused;
    const long period = 1000000000L / rate;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (unsigned long n = 0;; ++n) {
        FloorNextDeadline(&next, period);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
        if (FloorWriteFrame(n) != 0) return NULL;
    }
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return 2;
    rate = argc == 3 ? atol(argv[2]) : 0;
    if (rate < 0 || rate > 1000) return 2;
    FILE* out = fopen(argv[1], "w");
    if (out == NULL) return 1;
    struct termios saved, raw;
    if (tcgetattr(0, &saved) != 0) return 1;
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    const char ready[] = "\033[2J\033[Hstamp_floor ready\r\n";
    (void)!write(1, ready, sizeof ready - 1);
    pthread_t display;
    if (rate > 0 && pthread_create(&display, NULL, Display, NULL) != 0) return 1;
    for (;;) {
        char byte;
        const ssize_t n = read(0, &byte, 1);
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (n <= 0 || byte == 'q') break;
        fprintf(out, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
        fflush(out);
    }
    tcsetattr(0, TCSANOW, &saved);
    fclose(out);
    return 0;
}
