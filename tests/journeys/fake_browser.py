#!/usr/bin/env python3
"""The browser of the account journeys (DOREZ_BROWSER): fetches the address it is given,
following redirects, in the background, and writes the page it ends on to FAKE_BROWSER_PAGE.

Usage: fake_browser.py <url>
"""

import os
import sys


def main(arguments):
    if len(arguments) != 1:
        return 2
    # The program waits a moment for its opener to end: the visit goes on in a child.
    if os.fork() != 0:
        return 0
    import urllib.request

    try:
        with urllib.request.urlopen(arguments[0], timeout=30) as answer:
            page = answer.read().decode("utf-8", "replace")
    except Exception as error:  # the page says what went wrong
        page = f"failed: {error}"
    target = os.environ.get("FAKE_BROWSER_PAGE")
    if target:
        with open(target + ".part", "w", encoding="utf-8") as out:
            out.write(page)
        os.replace(target + ".part", target)
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
