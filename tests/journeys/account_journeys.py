#!/usr/bin/env python3
"""Journeys through the account button, against the local stand-in for the account services
(fake_account.py) with fake_browser.py playing the browser, on the desk and helpers of
journeys.py.

Usage: account_journeys.py <program> <screens folder> <journey>
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk import JourneyFailed, journeys_main, wait_until  # noqa: E402
from fake_account import FakeAccount  # noqa: E402
from journeys import MainWindow, quit_clean  # noqa: E402

BROWSER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_browser.py")


def account_button(main):
    """The account button's square in the title bar (26 px, 118 px from the right end) with a
    few pixels around it, and its centre."""
    x, y = main.x + main.width - 118, main.y + (44 - 26) // 2
    return (x - 4, y - 4, 34, 34), (x + 13, y + 13)


def tinted(picture):
    """True when the picture holds pixels of the accent's blue, as a signed-in button has."""
    return any(b > r + 60 and b > 150 for r, _, b in (picture.pixel(x, y) for x in range(picture.width) for y in range(picture.height)))


def sign_in_and_out(desk):
    """A click on the account button opens the browser on the sign-in page, which hands the
    program a ticket through its loopback listener: the button shows the account. Its menu's
    "Sign Out" signs out again."""
    page = os.path.join(desk.work, "page.html")
    desk.env.update(DOREZ_FIREBASE_EMULATOR="1", DOREZ_BROWSER=BROWSER, FAKE_BROWSER_PAGE=page)
    with FakeAccount() as account:
        desk.start()
        main = MainWindow(desk)
        region, centre = account_button(main)
        rest = (main.x + main.width // 2, main.y + main.height // 2)
        desk.move(*rest)
        signed_out = desk.wait_for_stillness("the window drawn", region)
        desk.shot("signed-out")
        if tinted(signed_out):
            raise JourneyFailed("the account button shows an account before any sign-in")

        desk.click(*centre)
        desk.move(*rest)
        desk.shot("signing-in")
        wait_until("the browser's page", lambda: os.path.exists(page), timeout=30)
        with open(page, encoding="utf-8") as answer:
            text = answer.read()
        if "You're signed in" not in text:
            raise JourneyFailed(f"the browser ended on: {text[:300]}")
        paths = account.paths()
        for endpoint in ("/auth/desktop", "/redeemDesktopAuthTicket", "/accounts:signInWithCustomToken"):
            if not any(path.endswith(endpoint) for path in paths):
                raise JourneyFailed(f"no request to {endpoint}: {paths}")
        desk.wait_for_change("the account button signed in", region, signed_out)
        signed_in = desk.wait_for_stillness("the account button drawn", region)
        desk.shot("signed-in")
        if not tinted(signed_in):
            raise JourneyFailed("the signed-in account button is not tinted")

        # Only a signed-in button opens a menu: the account, then "Send Feedback…" and "Sign Out".
        for attempt in (1, 2, 3):
            # A press soon after a change of the window is now and then lost under Xvfb; a
            # hand clicks again, but not on a menu that is already open, which would close it.
            if not desk.windows_titled("menu"):
                desk.click(*centre)
            try:
                x, y, width, height = desk.window("menu", timeout=8)
                break
            except JourneyFailed:
                if attempt == 3:
                    raise
        desk.shot("menu")
        sign_out = (x + width // 3, y + height - 12)  # the last item
        for attempt in (1, 2):
            # The hand comes to rest on the item before it clicks, as on any menu.
            desk.move(*sign_out)
            desk.click(*sign_out)
            try:
                desk.window_gone("menu", timeout=4 * attempt)
                break
            except JourneyFailed:
                if attempt == 2:
                    raise
        desk.move(*rest)
        # Signed out is the button without the account's tint: its first picture was taken at
        # the start, and a hover or press left over from the menu may still shade it a little.
        desk.wait_for_region("the account button signed out", region, lambda now: not tinted(now))
        desk.shot("signed-out-again")
        quit_clean(desk)


JOURNEYS = {journey.__name__: journey for journey in (sign_in_and_out,)}


def main(arguments):
    return journeys_main(JOURNEYS, __doc__, arguments)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
