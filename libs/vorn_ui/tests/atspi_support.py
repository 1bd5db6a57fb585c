"""What the AT-SPI client tests share: pumping the client's main context, waiting for a
condition, and finding nodes by their `id` attribute."""
import time

import pyatspi
from gi.repository import GLib


def pump(seconds):
    """Lets the client's main context deliver events for a while."""
    ctx = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while ctx.iteration(False):
            pass
        time.sleep(0.01)


def wait_for(pred, what, timeout=30):
    """The first true value of `pred`, asked until `timeout` seconds have passed."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = pred()
        except GLib.Error:
            value = None
        if value:
            return value
        pump(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def states(acc):
    acc.clear_cache()
    return {pyatspi.stateToString(s) for s in acc.getState().getStates()}


def find_id(root, wanted):
    """Depth-first search by the `id` attribute; None when absent."""
    root.clear_cache()
    stack = [root]
    while stack:
        acc = stack.pop()
        if acc.get_attributes().get("id") == wanted:
            return acc
        stack.extend(acc.getChildAtIndex(i) for i in reversed(range(acc.childCount)))
    return None
