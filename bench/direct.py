#!/usr/bin/env python3
"""Builds of adauga against each other and against the floor, each process started directly.

    bench/direct.py SIZE OLD ROUNDS PROGRAM...   (after `cmake --workflow --preset bench`)

SIZE and OLD are as for bench/run.sh: MiB, or KiB with a K behind them. B is generated text of
SIZE, A starts with OLD of it, and the display goes to a file (OUTPUT=null: to /dev/null). Each
round runs every contender (the floor's three ways and each PROGRAM) in a new random order,
three times each (REPEAT=...), and keeps each one's best time of the round: a shell's fork and
the page cache's writeback move run.sh's times by a tenth, where a difference of a few
hundredths between two builds is to be told. NAMES=... is the names line, without its line end;
its names must be A and B, spelt as the contenders take them (././A, say). Prints each
contender's median time and page faults, then the median per-round ratio of each PROGRAM to the
fastest floor of its round, to each of the floor's ways and to each PROGRAM before it.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
bench = os.path.join(root, 'build', 'bench', 'bench')


def kept(path):
    with open(path, 'rb') as f:
        return len(f.read().translate(None, b' \t\n\v\f\r'))


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    size, old, rounds, programs = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    paths = [os.path.abspath(p) for p in programs]
    repeat = int(os.environ.get('REPEAT', '3'))
    shown_to = '/dev/null' if os.environ.get('OUTPUT') == 'null' else 'OUT'
    work = tempfile.mkdtemp(prefix='adauga-direct-', dir=os.environ.get('BENCH_DIR'))
    try:
        os.chdir(work)
        # Each program starts from a copy made the same way: the page cache holds a file as its
        # writer wrote it, and a process starts more slowly from what a linker wrote than from a
        # copy.
        os.mkdir('bin')
        floor_copy = shutil.copy(os.path.join(bench, 'floor'), 'bin/floor')
        paths = [shutil.copy(p, f'bin/p{i}') for i, p in enumerate(paths)]
        for name, mib in (('B', size), ('OLD', old)):
            with open(name, 'wb') as f:
                subprocess.run([os.path.join(bench, 'make_text'), mib], stdout=f, check=True)
        with open('names', 'w') as f:
            f.write(os.environ.get('NAMES', 'A B') + '\n')
        counts = [str(kept('B')), str(kept('OLD'))]
        contenders = {way: [os.path.abspath(floor_copy), way, 'A', 'B'] + counts
                      for way in ('sequential', 'overlapped', 'together')}
        for i in range(len(programs)):
            contenders[f'p{i}'] = [os.path.abspath(paths[i])]
        times = {k: [] for k in contenders}
        faults = {k: [] for k in contenders}
        for _ in range(rounds):
            order = list(contenders)
            random.shuffle(order)
            best = {}
            for k in order * repeat:
                shutil.copyfile('OLD', 'A')
                os.sync()
                given = os.open('names', os.O_RDONLY)
                shown = os.open(shown_to, os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
                start = time.perf_counter()
                pid = os.posix_spawn(contenders[k][0], contenders[k], os.environ,
                                     file_actions=[(os.POSIX_SPAWN_DUP2, given, 0),
                                                   (os.POSIX_SPAWN_DUP2, shown, 1)])
                _, status, usage = os.wait4(pid, 0)
                took = time.perf_counter() - start
                os.close(given)
                os.close(shown)
                if status != 0:
                    sys.exit(f'{contenders[k][0]} failed')
                run = (took, usage.ru_minflt)
                best[k] = min(best[k], run) if k in best else run
            for k, (took, minflt) in best.items():
                times[k].append(took)
                faults[k].append(minflt)
        for k in contenders:
            label = programs[int(k[1:])] if k.startswith('p') else k
            print(f'{label}: {statistics.median(times[k]) * 1e3:.3f} ms, '
                  f'{statistics.median(faults[k])} page faults')
        floor = [min(t) for t in zip(times['sequential'], times['overlapped'], times['together'])]
        ratio = lambda a, b: statistics.median(x / y for x, y in zip(a, b))
        for i, program in enumerate(programs):
            mine = times[f'p{i}']
            line = f'{program} / floor {ratio(mine, floor):.3f}'
            for way in ('sequential', 'overlapped', 'together'):
                line += f', / {way} {ratio(mine, times[way]):.3f}'
            for j in range(i):
                line += f', / {programs[j]} {ratio(mine, times[f"p{j}"]):.3f}'
            print(line)
    finally:
        os.chdir(root)
        shutil.rmtree(work)


if __name__ == '__main__':
    main()
