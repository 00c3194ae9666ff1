#!/usr/bin/env python3
"""Times two or more scan-page binaries side by side on the same generated
page, taking turns, and gives each one's time as a ratio of the first's:

    python3 bench/compare_scan.py OLD_SCAN_PAGE NEW_SCAN_PAGE [MORE...]

A binary may also be named as a revision of this repository, `@41e2401`:
its scan-page is then built (Release) in a temporary worktree, which is
removed afterwards. By default the page is base+1M-marker-lines of
run_bench.py (a 32 MB video_base, then a million lines that each change the
address); --page picks another of its pages.

Each round runs every binary once on both scans of run_bench.py, in an order
that turns from round to round, so that a change in the machine's load falls
on all of them alike; each binary's time is its best round (best of
--rounds, 7 by default), for the slower of the two scans.

On a machine that other work keeps busy the times of one binary can still
differ by half from one run to the next. --instructions also counts the
instructions each scan executes, once, under valgrind's cachegrind: slow,
but the same from run to run.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_bench  # noqa: E402

MiB = run_bench.MiB
PAGES = {
    'html-256MB': lambda p: run_bench.html_page(p, 256 * MiB),
    'one-line-256MB': lambda p: run_bench.one_line_page(p, 256 * MiB),
    'base-32MB+1M-lines': lambda p: run_bench.long_base_page(p, 32 * MiB, 1000000),
    'cr-50M-lines': lambda p: run_bench.cr_page(p, 50000000),
    'base+1M-marker-lines': lambda p: run_bench.long_base_page(p, 32 * MiB, 1000000,
                                                               b'"vtag":"0123456789abcdef","vkid":"123"\n'),
}
REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build_revision(revision, work):
    """The Release scan-page of `revision`, built in a worktree under `work`."""
    tree = os.path.join(work, 'tree-' + revision.replace('/', '_'))
    subprocess.run(['git', '-C', REPOSITORY, 'worktree', 'add', '--quiet', '--detach', tree, revision], check=True,
                   stdout=subprocess.DEVNULL)
    try:
        build = os.path.join(work, 'build-' + revision.replace('/', '_'))
        subprocess.run(['cmake', '-S', tree, '-B', build, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release',
                        '-DBUILD_TESTING=OFF', '-DKLOVERTA_WINDOWS=OFF', '-DKLOVERTA_FUZZERS=OFF'],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(['cmake', '--build', build, '--target', 'scan-page'], check=True, stdout=subprocess.DEVNULL)
        return os.path.join(build, 'tools', 'scan-page')
    finally:
        subprocess.run(['git', '-C', REPOSITORY, 'worktree', 'remove', '--force', tree], check=False)


def run_once(binary, scan):
    start = time.perf_counter()
    subprocess.run([binary] + scan, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def instructions(binary, scan):
    result = subprocess.run(['valgrind', '--tool=cachegrind', '--cache-sim=no', '--cachegrind-out-file=/dev/null',
                             binary] + scan, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r'I\s+refs:\s+([\d,]+)', result.stderr).group(1).replace(',', ''))


def main():
    parser = argparse.ArgumentParser(description='Times scan-page binaries side by side, taking turns.')
    parser.add_argument('binaries', nargs='+', help='scan-page binaries, or @REVISION to build one; the first '
                                                    'is the baseline')
    parser.add_argument('--page', choices=sorted(PAGES), default='base+1M-marker-lines')
    parser.add_argument('--rounds', type=int, default=7)
    parser.add_argument('--instructions', action='store_true', help='also count instructions (valgrind)')
    options = parser.parse_args()
    if len(options.binaries) < 2:
        parser.error('give at least two binaries')
    work = tempfile.mkdtemp(prefix='kloverta-compare-')
    try:
        binaries = [build_revision(b[1:], work) if b.startswith('@') else os.path.abspath(b)
                    for b in options.binaries]
        path = os.path.join(work, options.page + '.html')
        PAGES[options.page](path)
        run_bench.warm(path)
        scans = [['720', path], ['0', path, 'http://vk.com/v']]
        best = [[None] * len(scans) for _ in binaries]
        for round_ in range(options.rounds):
            shift = round_ % len(binaries)
            for i in list(range(shift, len(binaries))) + list(range(shift)):
                for s, scan in enumerate(scans):
                    elapsed = run_once(binaries[i], scan)
                    best[i][s] = elapsed if best[i][s] is None else min(best[i][s], elapsed)
        print(f'{options.page}, best of {options.rounds} alternating rounds, the slower of the two scans')
        print(f'{"binary":<40} {"720 s":>8} {"0 s":>8} {"slower s":>9} {"× first":>8}')
        baseline = max(best[0])
        for name, times in zip(options.binaries, best):
            print(f'{name[-40:]:<40} {times[0]:>8.3f} {times[1]:>8.3f} {max(times):>9.3f} '
                  f'{max(times) / baseline:>8.2f}')
        if options.instructions:
            print(f'\n{"binary":<40} {"720 Ginstr":>11} {"0 Ginstr":>11} {"× first":>8}')
            counts = [[instructions(binary, scan) for scan in scans] for binary in binaries]
            for name, count in zip(options.binaries, counts):
                print(f'{name[-40:]:<40} {count[0] / 1e9:>11.3f} {count[1] / 1e9:>11.3f} '
                      f'{sum(count) / sum(counts[0]):>8.3f}')
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
