"""The report of the window-path benchmark: its target rows and its section."""

from scan_pairs import AREA_MM
from window_path import FAST, PACED, PACED_RATE, TARGETS, fmt_ms


def fmt_ratio(ratio, limit=None):
    """Two decimals, or three where two would hide which side of the limit it is."""
    if limit is not None and round(ratio, 2) == limit and ratio != limit:
        return f"{ratio:.3f}×"
    return f"{ratio:.2f}×"


def fmt_rate(rate):
    return "—" if rate is None else f"{rate / 1e6:.2f} MB/s"


def case_label(name, case):
    dpi = case.get("dpi", FAST["dpi"] if name != "paced" else PACED["dpi"])
    if name.startswith("first"):
        return (f"a fresh window's first scan, {dpi} dpi colour {AREA_MM}×{AREA_MM} mm, accessibility "
                f"{'on' if name == 'first-a11y' else 'off'}")
    if name == "fast":
        return f"window, {dpi} dpi colour {AREA_MM}×{AREA_MM} mm, unpaced test backend"
    return f"window, {dpi} dpi colour {AREA_MM}×{AREA_MM} mm, scanner paced to ~{PACED_RATE / 1e6:.0f} MB/s"


def window_path_targets(result) -> list:
    rows = []
    for (name, fmt), limit in TARGETS.items():
        kind = {"fast": "600 dpi colour", "paced": "scanner at ~5 MB/s",
                "first": "first scan of a fresh window", "first-a11y": "first scan, accessibility on"}[name]
        what = f"Window: press of Scan to {fmt.upper()} named ≤ {limit}× scanimage ({kind})"
        case = result.get(name) or {"error": result.get("error", "not run")}
        row = case.get("formats", {}).get(fmt) if "error" not in case else None
        if row is None or "error" in row:
            why = (row or case).get("error", "not run")
            rows.append(f"| {what} | failed: {' '.join(str(why).split())[:200]} | FAIL |")
            continue
        ok = row["ratio"] <= limit
        rows.append(f"| {what} | {fmt_ratio(row['ratio'], limit)} ({row['ours']:.3f} s against {row['theirs']:.3f} s) | "
                    f"{'PASS' if ok else 'FAIL'} |")
    return rows


def window_path_section(result) -> list:
    lines = ["### The window's path: from Scan to the file", "",
             "The real korvi-scan window under Xvfb (accessibility off), Scan pressed with its mnemonic through "
             "XTEST, timed to the moment inotify reports the file's final name; scanimage on the same device "
             "and options timed from start to exit, the two taking turns, disks synced before each run. "
             f"Medians of {result.get('runs', '?')} runs each after one unmeasured scan, except the first-scan "
             "cases: a fresh window for every run, left to settle, then a pause as a person's before the one "
             "scan that is measured.", ""]
    if "error" in result:
        return lines + [f"Not measured: {result['error']}", ""]
    main = ["| Case | Format | Ours | scanimage | Ratio | Target | Where the work differs |",
            "|---|---|---|---|---|---|---|"]
    parts = ["| Case | Format | Start to first data (ours / scanimage) | Reading (ours / scanimage) | "
             "Tail (ours / scanimage) | Rate read (ours / scanimage) | CPU ours: all (GUI thread, scanner thread) | "
             "CPU scanimage | Size (ours / scanimage) |",
             "|---|---|---|---|---|---|---|---|---|"]
    notes = []
    for name in ("fast", "paced", "first", "first-a11y"):
        case = result.get(name)
        if case is None:
            continue
        label = case_label(name, case)
        if "error" in case:
            main.append(f"| {label} | — | failed: {' '.join(case['error'].split())[:200]} | | | | |")
            continue
        for fmt, row in case["formats"].items():
            limit = TARGETS.get((name, fmt))
            if "error" in row:
                main.append(f"| {label} | {fmt.upper()} | failed: {' '.join(row['error'].split())[:200]} "
                            "| | | | |")
                continue
            verdict = "—" if limit is None else f"≤ {limit}× {'PASS' if row['ratio'] <= limit else 'FAIL'}"
            main.append(f"| {label} | {fmt.upper()} | {row['ours']:.3f} s | {row['theirs']:.3f} s | "
                        f"{fmt_ratio(row['ratio'], limit)} | {verdict} | {row['difference']} |")
            if case.get("first"):
                notes.append(f"- {label}: start to first data {fmt_ms(row['ours_to_first_data'])} / "
                             f"{fmt_ms(row['theirs_to_first_data'])}; CPU {fmt_ms(row['ours_cpu_total'])} / "
                             f"{fmt_ms(row['theirs_cpu_total'])} (ours / scanimage, which pays its whole "
                             "start-up here).")
                continue
            parts.append(
                f"| {label} | {fmt.upper()} | {fmt_ms(row['ours_to_first_data'])} / "
                f"{fmt_ms(row['theirs_to_first_data'])} | {fmt_ms(row['ours_reading'])} / "
                f"{fmt_ms(row['theirs_reading'])} | {fmt_ms(row['ours_tail'])} / {fmt_ms(row['theirs_tail'])} | "
                f"{fmt_rate(row['ours_rate'])} / {fmt_rate(row['theirs_rate'])} | "
                f"{fmt_ms(row['ours_cpu_total'])} ({fmt_ms(row['ours_cpu_gui'])}, {fmt_ms(row['ours_cpu_scanner'])}) | "
                f"{fmt_ms(row['theirs_cpu_total'])} | "
                f"{row['ours_size'] / (1 << 20):.2f} / {row['theirs_size'] / (1 << 20):.2f} MiB |")
            if row.get("note"):
                notes.append(f"- {fmt.upper()} ({name}): {row['note']}")
        if case.get("pacing"):
            p = case["pacing"]
            notes.append(f"- Pacing: read-limit-size {p['limit']} bytes and read-delay-duration "
                         f"{p['delay_us']} µs, the same in the window's configuration and on scanimage's command "
                         f"line; the backend sleeps {p['sleeps']} times per {p['bytes'] / 1e6:.1f} MB page, so the "
                         "data comes in bursts, at the average rate shown.")
    parts_intro = ["", "Where the time goes. A library preloaded into both programs notes when sane_read first "
                   "and last returned data: the start runs from the press (ours) or the process start "
                   "(scanimage) to the first data, the tail from the last data to the name (ours) or the exit "
                   "(scanimage). CPU is what the process used from the press (or its start) to the name (or its "
                   "exit), the whole process to the clock tick; the GUI thread draws the window, the scanner "
                   "thread makes the SANE calls and writes the file.", ""]
    return lines + main + parts_intro + parts + [""] + notes + ([""] if notes else [])
