"""What the program is expected to build, worked out independently of it.

The page scan comes from the project's reference scan (tests/support), a
plain second reading of the rules, run as a program as scan-page is, so that
the tests compare the program against it and not against itself. Texts are
bytes (single-byte Windows-1251).
"""
import os
import subprocess
import tempfile

from . import harness, pages


def scan(quality, data, current_address):
    """(address after the scan, whether the scan has the view open it). `data`
    None: no file, as after a failed fetch."""
    tool = harness.ARGS.reference_scan
    if not tool:
        raise RuntimeError("no reference scan: run the test through ctest, or give --reference-scan")
    with tempfile.TemporaryDirectory(prefix="e2e-expected-") as folder:
        page = os.path.join(folder, "page.html")
        if data is not None:
            with open(page, "wb") as f:
                f.write(data)
        res = subprocess.run([tool, str(quality), page, current_address], capture_output=True, timeout=60)
    if res.returncode != 0:
        raise RuntimeError("the reference scan failed (%d): %r" % (res.returncode, res.stderr))
    address, verdict = res.stdout[:-1].rsplit(b"\n", 1)
    return address, verdict == b"navigate"


def search_address(words):
    """The search address for `words` (str), as the program's text (str)."""
    return ("http://" + pages.SITE + pages.SEARCH_PATH + "?" + pages.START_QUERY +
            pages.FRAGMENT_HEAD + words + pages.FRAGMENT_TAIL)


def trim_spaces(words):
    return words.strip(" ")
