/* The floor's display, shared by bench/wake_floor.c and bench/stamp_floor.c:
 * the next deadline of a fixed grid, and the frame written at it (two
 * changed figures in synchronized output, about what hx16 writes a frame). */
#pragma once

#include <stdio.h>
#include <time.h>
#include <unistd.h>

/* Moves next on by period ns: an absolute grid, so a late wake-up does not
 * put the later ones back. */
static inline void FloorNextDeadline(struct timespec* next, long period) {
    next->tv_nsec += period;
    if (next->tv_nsec >= 1000000000L) {
        next->tv_nsec -= 1000000000L;
        ++next->tv_sec;
    }
}

/* Writes frame n; -1 when the terminal is gone. */
static inline int FloorWriteFrame(unsigned long n) {
    char line[96];
    const int length = snprintf(
        line, sizeof line, "\033[?2026h\033[10;60HElapsed Time: %06lu\033[19;60HElapsed Time: %06lu\033[?2026l", n, n);
    return write(1, line, (size_t)length) < 0 ? -1 : 0;
}
