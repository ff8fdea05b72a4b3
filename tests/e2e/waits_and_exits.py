"""How long a wait of the window suites may take on this machine and build,
and how every program a suite ran ended."""

import functools

import harness

# How every program of the suite ended, by (test, program). A negative
# status is a signal, which no end of this program may be.
EXITS = {}


def end_suite():
    """A suite's last word: every program it ran ended by exiting, none by a
    signal; then the session goes."""
    try:
        by_signal = {run: status for run, status in EXITS.items() if status < 0}
        if by_signal:
            raise AssertionError(f"ended by a signal, as (test, program): -signal: {by_signal}")
    finally:
        harness.stop_session()


@functools.lru_cache(maxsize=None)
def program_is_sanitized():
    """Whether the program under test is built with AddressSanitizer."""
    try:
        with open(harness.program_path(), "rb") as f:
            return b"__asan_init" in f.read()
    except OSError:
        return False


@functools.lru_cache(maxsize=None)
def slowness():
    """How much longer than usual every wait may take: the harness's scale
    (the sanitizer run sets it), and at least 3 for a program built with
    AddressSanitizer even when nobody said so."""
    scale = harness.TIME_SCALE
    return max(scale, 3.0) if program_is_sanitized() else scale


def _unscaled(seconds):
    return seconds / harness.TIME_SCALE


def window_timeout():
    return _unscaled(harness.WINDOW_TIMEOUT) * slowness()


def scan_timeout():
    return _unscaled(harness.SCAN_TIMEOUT) * slowness()


def exit_timeout():
    return _unscaled(harness.EXIT_TIMEOUT) * slowness()


def prompt_exit():
    """How soon an end the program is asked for must come: a second, stretched like every wait."""
    return 1.0 * slowness()
