#!/usr/bin/env python3
"""Two programs timed one run at a time, alternating, the order flipped
each round, so that a shared machine's drifting load meets both alike.

    bench/interleaved.py RUNS NEW OLD ARG...

Runs NEW ARG... and OLD ARG... RUNS times each (standard output to
/dev/null; a failed run stops it) and prints their median and best
wall-clock times and the ratios NEW / OLD. For a ratio within a few per
cent, where compare.sh's best of 9 moves by more: small images want
1,000 runs or more, a 16000 x 16000 image 30 to 60.
"""
import os
import statistics
import sys
import time


def main():
    if len(sys.argv) < 4 or not sys.argv[1].isdigit():
        sys.exit(__doc__.split("\n\n")[1])
    runs, programs, args = int(sys.argv[1]), sys.argv[2:4], sys.argv[4:]
    null = os.open(os.devnull, os.O_WRONLY)
    times = {p: [] for p in programs}
    for r in range(runs):
        for program in programs if r % 2 == 0 else programs[::-1]:
            start = time.perf_counter()
            pid = os.posix_spawn(program, [program] + args, os.environ,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
            _, status = os.waitpid(pid, 0)
            times[program].append(time.perf_counter() - start)
            if status != 0:
                sys.exit(f"{program} {' '.join(args)}: status {status}")
    median = [statistics.median(times[p]) for p in programs]
    best = [min(times[p]) for p in programs]
    for p, m, b in zip(programs, median, best):
        print(f"{p}: median {m * 1e3:.3f} ms, best {b * 1e3:.3f} ms")
    print(f"ratio: median {median[0] / median[1]:.3f}, best {best[0] / best[1]:.3f}")


if __name__ == "__main__":
    main()
