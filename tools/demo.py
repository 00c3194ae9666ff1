#!/usr/bin/env python3
"""Tries Kloverta without the internet: a small video search of the project's
own on 127.0.0.1, with the program started behind it on your display.

    python3 tools/demo.py [--program PATH] [--log FILE]

The demo site (tests/fixture/site.py with the pages of
tests/fixture/demo_pages.py) answers, as the program's proxy, for the video
site and its video hosts: a search page, a few video pages, and a real short
film behind every video address. The program (build/app/kloverta unless
--program names another) is started with http_proxy and https_proxy set to
the site, so nothing leaves the machine. Open a video from the results and
press «240/360», «480» or «720»; a right click shows the address that was
built. The site stops when the program ends; the exit code is the program's.
--log writes every request the site answers, one JSON line each.
"""
import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
from fixture import demo_pages, session  # noqa: E402
from fixture.site import Site  # noqa: E402

PROXY_VARIABLES = ("http_proxy", "https_proxy", "all_proxy", "no_proxy")


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "app", "kloverta"),
                        help="the program to start (default: build/app/kloverta)")
    parser.add_argument("--log", help="a file for the site's log of requests, one JSON line each")
    return parser.parse_args(argv)


def environment(proxy):
    env = dict(os.environ)
    for name in PROXY_VARIABLES:
        env.pop(name, None)
        env.pop(name.upper(), None)
    env.update(http_proxy=proxy, https_proxy=proxy)
    return env


def main(argv):
    args = parse(argv)
    if not os.access(args.program, os.X_OK):
        print("demo.py: no program at %s; build it first, or name it with --program" % args.program, file=sys.stderr)
        return 2
    site = Site(log_path=args.log, table=demo_pages.table)
    site.start()
    print("demo.py: the demo site is on %s; starting %s" % (site.proxy, args.program), flush=True)
    try:
        code = session.run_passing_signals([args.program], environment(site.proxy))
    finally:
        site.stop()
    print("demo.py: the program ended (exit code %d); the demo site has stopped" % code, flush=True)
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
