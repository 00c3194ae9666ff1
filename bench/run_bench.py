#!/usr/bin/env python3
"""Times scan-page against `wc -l` on four generated pages and checks its
peak memory. Run by hand on a Release build:

    python3 bench/run_bench.py build-release/tools/scan-page

With `--wine build-win32/tools/scan-page.exe` the Windows tool is timed too,
under Wine, on the same pages, against the native tool and `wc -l`.

The pages (about 650 MB in all) are written to a temporary directory and
removed afterwards.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20
RUNS = 5

ORDINARY = [
    b'<div class="video_row" id="video_row_-2_456239017"><a href="/video-2_456239017">',
    b'  <span class="video_title">\xca\xc2\xcd 2010 \xd4\xe8\xed\xe0\xeb</span></a></div>',
    b'<script type="text/javascript">var cur = {"oid":-2,"vid":456239017,"hash":"8c1ea"};</script>',
    b'<img src="http://cs12.vk.me/u5/thumbnails/a1b2c3.jpg" width="160" height="120" alt="">',
    b'',
    b'\t\t<li><a href="/search?c%5Bq%5D=kvn&c%5Bsection%5D=video">search</a></li>',
]
PLAYER = (b'<div id="player">playerContainerHTML":"<embed src=\\"http://cs12.vk.me/u5/video/'
          b'a1b2c3d4e5.flv?extra=1\\" width=\\"607\\" height=\\"360\\">"</div>')
TAGS = b'var vars = {"vtag":"a1b2c3d4e5f6g7h8","vkid":"456239017","no_flv":2,"host":"cs12"};'


def html_page(path, size):
    """Ordinary lines, with the markers every 300 lines."""
    lines = [ORDINARY[i % len(ORDINARY)] for i in range(298)] + [PLAYER, TAGS]
    block = b'\n'.join(lines) + b'\n'
    with open(path, 'wb') as out:
        for _ in range(size // len(block)):
            out.write(block)
    return max(len(line) for line in lines)


def one_line_page(path, size):
    """A single line without a terminator; the markers at its very end."""
    tail = b' ' + PLAYER + b' ' + TAGS
    filler = (b'<span>abcdefghij klmnopqrst \xe0\xe1\xe2</span>' * (MiB // 32 + 1))[:MiB]
    with open(path, 'wb') as out:
        for _ in range((size - len(tail)) // MiB):
            out.write(filler)
        out.write(tail)
    return os.path.getsize(path)


def long_base_page(path, base_size, short_lines, short=b'<br>\n'):
    """A first line whose video_base is base_size bytes long, then many short
    lines; the address is assembled after each of them."""
    head = b'playerContainerHTML":"http://cs1.vk.me/u1/'
    body = (b'abcdefgh' * (base_size // 8 + 1))[:base_size - len(head)]
    first = head + body + b'/video/a.jpg0123456789'
    with open(path, 'wb') as out:
        out.write(first + b'\n')
        chunk = short * 10000
        for _ in range(short_lines // 10000):
            out.write(chunk)
    return len(first)


def cr_page(path, lines):
    """One-character lines ended by CR alone."""
    chunk = b'x\r' * 1000000
    with open(path, 'wb') as out:
        for _ in range(lines // 1000000):
            out.write(chunk)
    return 1


def best_time(command, env=None):
    best = None
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True, env=env)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def peak_rss_kib(command, env=None):
    result = subprocess.run(['/usr/bin/time', '-f', '%M'] + command, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, check=True, text=True, env=env)
    return int(result.stderr.strip().splitlines()[-1])


class Wine:
    """Runs the Windows tool under Wine, in a 32-bit prefix of its own in the
    bench's directory, with one Wine server kept up for all the runs so that
    each run pays only its own start."""

    def __init__(self, exe, work):
        self.exe = os.path.abspath(exe)
        self.env = dict(os.environ, WINEARCH='win32', WINEDEBUG='-all', WINEDLLOVERRIDES='mscoree,mshtml=',
                        WINEPREFIX=os.path.join(work, 'wine-prefix'))
        print('preparing a Wine prefix...', flush=True)
        subprocess.run(['wineboot', '-i'], env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(['wineserver', '-w'], env=self.env, check=True)
        subprocess.run(['wineserver', '-p'], env=self.env, check=True)

    def command(self, args):
        # A page's Unix path, as the Windows program sees it.
        return ['wine', self.exe] + [('Z:' + a.replace('/', '\\')) if a.startswith('/') else a for a in args]

    def close(self):
        subprocess.run(['wineserver', '-k'], env=self.env, check=False)


def warm(path):
    with open(path, 'rb') as page:
        while page.read(16 * MiB):
            pass


def main():
    parser = argparse.ArgumentParser(description='Times scan-page against wc -l on generated pages.')
    parser.add_argument('scan_page', help='the native scan-page')
    parser.add_argument('--wine', metavar='SCAN_PAGE_EXE', help='also time this Windows scan-page under Wine')
    options = parser.parse_args()
    scan_page = os.path.abspath(options.scan_page)
    work = tempfile.mkdtemp(prefix='kloverta-bench-')
    pages = [
        ('html-256MB', lambda p: html_page(p, 256 * MiB)),
        ('one-line-256MB', lambda p: one_line_page(p, 256 * MiB)),
        ('base-32MB+1M-lines', lambda p: long_base_page(p, 32 * MiB, 1000000)),
        ('cr-50M-lines', lambda p: cr_page(p, 50000000)),
        # Harder than asked: every short line holds markers and changes the
        # address (informational; not one of the four goals).
        ('base+1M-marker-lines', lambda p: long_base_page(p, 32 * MiB, 1000000,
                                                          b'"vtag":"0123456789abcdef","vkid":"123"\n')),
    ]
    failed = False
    wine = None
    try:
        wine = Wine(options.wine, work) if options.wine else None
        header = (f'{"page":<20} {"size":>8} {"scan s":>8} {"wc -l s":>8} {"ratio":>6} '
                  f'{"RSS MiB":>8} {"bound":>8}  result')
        if wine:
            header += f'  {"wine s":>7} {"/scan":>6} {"/wc -l":>6} {"RSS MiB":>8}  result'
        print(header)
        for name, make in pages:
            path = os.path.join(work, name + '.html')
            longest = make(path)
            warm(path)
            # 720, and 0 with a short address, where no page here has a usable
            # flag, so that both passes run; the slower of the two counts.
            scans = [['720', path], ['0', path, 'http://vk.com/v']]
            scan_s = max(best_time([scan_page] + scan) for scan in scans)
            wc_s = best_time(['wc', '-l', path])
            rss = max(peak_rss_kib([scan_page] + scan) for scan in scans) / 1024
            bound = (3 * longest + 32 * MiB) / MiB
            ratio = scan_s / wc_s
            informational = name.startswith('base+')
            ok = ratio <= 4 and rss <= bound
            failed |= not ok and not informational
            row = (f'{name:<20} {os.path.getsize(path) / MiB:>6.0f}MB {scan_s:>8.3f} {wc_s:>8.3f} '
                   f'{ratio:>6.2f} {rss:>8.1f} {bound:>8.1f}  {verdict(ok, informational)}')
            if wine:
                # The Windows tool: within the same memory bound (the Wine
                # process's own peak RSS, Wine's libraries included), and on
                # the ordinary page at most 3 times the native tool. On the
                # others its time is reported: there the native tool works
                # on the mapped file, which the Windows one reads.
                wine_s = max(best_time(wine.command(scan), wine.env) for scan in scans)
                wine_rss = max(peak_rss_kib(wine.command(scan), wine.env) for scan in scans) / 1024
                wine_ok = wine_rss <= bound and (wine_s <= 3 * scan_s or name != 'html-256MB')
                failed |= not wine_ok and not informational
                row += (f'  {wine_s:>7.3f} {wine_s / scan_s:>6.2f} {wine_s / wc_s:>6.2f} {wine_rss:>8.1f}  '
                        f'{verdict(wine_ok, informational)}')
            print(row, flush=True)
            os.remove(path)
    finally:
        if wine:
            wine.close()
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failed else 0)


def verdict(ok, informational):
    return '-' if informational else 'PASS' if ok else 'FAIL'


if __name__ == '__main__':
    main()
