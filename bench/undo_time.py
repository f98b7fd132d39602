#!/usr/bin/env python3
"""How long an undo at Ctrl-C takes: from SIGINT to the end of a run whose append is undone.

    bench/undo_time.py FOLDER ROUNDS PROGRAM...

Each round, for each PROGRAM in turn, A (FOLDER/a.txt) starts as one short line, and B is a FIFO
outside FOLDER (a FAT or exFAT folder holds none) through which 1 MiB is appended; once all of it
has landed, the run gets SIGINT while it waits for more, and the time until it has ended, its
append undone and said, is taken. Prints each PROGRAM's median, least and most, in ms. FOLDER
decides the file system: ext4, tmpfs (/dev/shm), or a loop-mounted one (mkfs.ext4 -I 128, say).
"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def undo_time(program, folder, fifo):
    first = os.path.join(folder, "a.txt")
    with open(first, "w") as out:
        out.write("vechi\n")
    run = subprocess.Popen([program], cwd=folder, stdin=subprocess.PIPE,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    run.stdin.write(f"a.txt {fifo}\n".encode())
    run.stdin.close()
    writer = os.open(fifo, os.O_WRONLY)
    block = b"x" * (1 << 20)
    os.write(writer, block)
    while os.path.getsize(first) < 6 + len(block):
        time.sleep(0.001)
    began = time.monotonic()
    run.send_signal(signal.SIGINT)
    run.wait()
    took = time.monotonic() - began
    os.close(writer)
    said = run.stderr.read().decode()
    with open(first) as back:
        if "anulata" not in said or back.read() != "vechi\n":
            sys.exit(f"{program}: the append was not undone: {said}")
    return took * 1000


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    folder, rounds, programs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    times = {program: [] for program in programs}
    with tempfile.TemporaryDirectory() as scratch:
        fifo = os.path.join(scratch, "b")
        os.mkfifo(fifo)
        for _ in range(rounds):
            for program in programs:
                times[program].append(undo_time(os.path.abspath(program), folder, fifo))
    for program, taken in times.items():
        print(f"{program}: median {statistics.median(taken):.1f} ms, "
              f"least {min(taken):.1f}, most {max(taken):.1f} ({rounds} rounds)")


if __name__ == "__main__":
    main()
