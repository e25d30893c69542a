/* The least a running display can cost: wakes RATE times a second on a
 * futex timeout (as hx16's foreground does) and writes two changed figures
 * to the terminal each time, nothing else. bench/cost.py runs it beside
 * hx16 to show what the kernel alone takes for a display's pace.
 *
 * Usage: wake_floor [RATE] */
#include <linux/futex.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "wake_floor.h"

int main(int argc, char** argv) {
    const long rate = argc > 1 ? atol(argv[1]) : 21;
    if (rate <= 0 || rate > 1000) return 2;
    const long period = 1000000000L / rate;
    uint32_t word = 0;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (unsigned long n = 0;; ++n) {
        FloorNextDeadline(&next, period);
        syscall(SYS_futex, &word, FUTEX_WAIT_BITSET_PRIVATE, 0, &next, NULL, FUTEX_BITSET_MATCH_ANY);
        if (FloorWriteFrame(n) != 0) return 1;
    }
}
