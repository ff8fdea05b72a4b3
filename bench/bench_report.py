"""The report of a benchmark run: the targets and their verdicts, the tables,
and the results section of BENCHMARKS.md."""

import os
import platform
import subprocess

from program_cost import clean_env
from results_section import replace_section
from scan_pairs import AREA_MM, PICTURE

RESULTS_BEGIN = "<!-- bench-results:begin -->"
RESULTS_END = "<!-- bench-results:end -->"

# The targets, as ratios ours/scanimage.
TIME_LIMIT = {"png": 0.8, "jpeg": 1.0, "tiff": 1.0}
PNG_SIZE_LIMIT = 1.15
MEMORY_LIMIT_MB = 40
STARTUP_LIMIT = 1.3


def row_verdict(row):
    """PASS/FAIL of one row against its format's target, or None without a target."""
    if "skip" in row or row["format"] not in TIME_LIMIT:
        return None
    ok = row["wall_ratio"] <= TIME_LIMIT[row["format"]]
    if row["format"] == "png":
        ok = ok and row["size_ratio"] <= PNG_SIZE_LIMIT
    return ok


def fmt_s(v):
    return "—" if v is None else (f"{v:.3f}" if v < 10 else f"{v:.1f}")


def fmt_ratio(v):
    return "—" if v is None else f"{v:.2f}×"


def fmt_mb_kb(kb):
    return "—" if kb is None else f"{kb / 1024:.1f}"


def fmt_bytes(n):
    if n is None:
        return "—"
    if n >= 1 << 20:
        return f"{n / (1 << 20):.2f} MiB"
    return f"{n / 1024:.1f} KiB"


def verdict(ok):
    return "—" if ok is None else ("PASS" if ok else "FAIL")


def target_rows(rows, memory, startup_times):
    lines = ["| Target | Measured | Result |", "|---|---|---|"]
    for fmt in ("png", "jpeg", "tiff"):
        mine = [r for r in rows if r["format"] == fmt and "skip" not in r]
        broken = [r for r in rows if r["format"] == fmt and r.get("error")]
        limit = TIME_LIMIT[fmt]
        if fmt == "png":
            name = f"PNG scan-to-file time ≤ {limit}× scanimage's, file size ≤ {PNG_SIZE_LIMIT}×"
        else:
            name = f"{fmt.upper()} scan-to-file time ≤ {limit}× scanimage's"
        if broken:
            lines.append(f"| {name} | {len(broken)} case(s) failed to run | FAIL |")
            continue
        if not mine:
            skipped = [r for r in rows if r["format"] == fmt]
            why = skipped[0].get("skip", "skipped") if skipped else "not run"
            lines.append(f"| {name} | {why} | — |")
            continue
        worst = max(mine, key=lambda r: r["wall_ratio"])
        measured = (f"time {min(r['wall_ratio'] for r in mine):.2f}–{worst['wall_ratio']:.2f}× "
                    f"(worst: {worst['mode']} {worst['dpi']} dpi)")
        if fmt == "png":
            big = max(mine, key=lambda r: r["size_ratio"])
            measured += (f"; size {min(r['size_ratio'] for r in mine):.2f}–{big['size_ratio']:.2f}× "
                         f"(worst: {big['mode']} {big['dpi']} dpi)")
        failing = [r for r in mine if not row_verdict(r)]
        result = "PASS" if not failing else f"FAIL ({len(failing)} of {len(mine)} cases)"
        lines.append(f"| {name} | {measured} | {result} |")

    win = memory.get("window")
    if win and "error" not in win:
        growth = win["scan_hwm_kb"] - win["idle_rss_kb"]
        lines.append(f"| Window program: peak memory during a 1200 dpi colour 200×200 mm scan ≤ idle + "
                     f"{MEMORY_LIMIT_MB} MB | idle {fmt_mb_kb(win['idle_rss_kb'])} MB, peak "
                     f"{fmt_mb_kb(win['scan_hwm_kb'])} MB (+{growth / 1024:.1f} MB) | "
                     f"{verdict(growth <= MEMORY_LIMIT_MB * 1024)} |")
    else:
        lines.append(f"| Window program: peak memory during the 1200 dpi colour scan ≤ idle + {MEMORY_LIMIT_MB} MB | "
                     f"not measured: {(win or {}).get('error', 'no X session')} | — |")
    drv = memory.get("bench_scan")
    if drv:
        growth = drv["scan_hwm_kb"] - drv["idle_rss_kb"]
        lines.append(f"| Same scan code without a window (korvi-scan-bench-scan): peak ≤ before + "
                     f"{MEMORY_LIMIT_MB} MB | before {fmt_mb_kb(drv['idle_rss_kb'])} MB, peak "
                     f"{fmt_mb_kb(drv['scan_hwm_kb'])} MB (+{growth / 1024:.1f} MB) | "
                     f"{verdict(growth <= MEMORY_LIMIT_MB * 1024)} |")
    if startup_times and "error" not in startup_times:
        ours = startup_times["korvi-scan"]["median"]
        bare = startup_times["bare window"]["median"]
        text = startup_times.get("bare window with one line of text", {}).get("median")
        against_text = (f"; {ours / text:.2f}× a bare window showing one line of text ({text * 1000:.0f} ms), "
                        "which reads the font configuration as every window with text does" if text else "")
        lines.append(f"| Start-up to a mapped window ≤ {STARTUP_LIMIT}× a bare Qt window's | "
                     f"{ours * 1000:.0f} ms vs {bare * 1000:.0f} ms = {ours / bare:.2f}×{against_text} | "
                     f"{verdict(ours / bare <= STARTUP_LIMIT)} |")
    else:
        lines.append(f"| Start-up to a mapped window ≤ {STARTUP_LIMIT}× a bare Qt window's | not measured: "
                     f"{(startup_times or {}).get('error', 'no X session')} | — |")
    return lines


def work_difference(fmt, mode):
    """What ours does that scanimage does not, for the same case: said next to
    the number so that the ratio is read for what it is."""
    notes = ["file and folder flushed (fsync) before the name appears"]
    if fmt == "tiff" and mode == "line art":
        notes.insert(0, "Group 4 compressed; scanimage's is uncompressed")
    if fmt == "pdf":
        notes.insert(0, "Flate (lossless); scanimage's embeds JPEG" + ("" if mode == "colour" else
                     ", line art as 8-bit colour") + ", and qpdf --check finds its cross-reference table damaged")
    return "; ".join(notes)


def scan_table(rows):
    lines = ["| Format | Mode | dpi | Runs | Wall ours (s) | Wall scanimage (s) | Wall ratio | "
             "Ours in-process: file published / job ended (s) | CPU ours (s) | CPU scanimage (s) | CPU ratio | Peak RSS ours (MB) | "
             "Peak RSS scanimage (MB) | Size ours | Size scanimage | Size ratio | Target | Ours differs |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    notes = []
    for r in rows:
        head = f"| {r['format'].upper()} | {r['mode']} | {r['dpi']} |"
        if "skip" in r:
            lines.append(head + f" — | {r['skip']} |" + " |" * 12)
            continue
        ok = row_verdict(r)
        flag = ""
        if max(r["ours_spread"], r["theirs_spread"]) > 0.5:
            flag = " ⚠"
            notes.append(f"{r['format'].upper()} {r['mode']} {r['dpi']} dpi: run-to-run spread "
                         f"{r['ours_spread']:.0%} (ours) / {r['theirs_spread']:.0%} (scanimage) of the median")
        if "note" in r:
            notes.append(f"{r['format'].upper()} {r['mode']} {r['dpi']} dpi: {r['note']}")
        lines.append(
            head + f" {r['runs']} | {fmt_s(r['ours_wall'])} | {fmt_s(r['theirs_wall'])} | "
            f"{fmt_ratio(r['wall_ratio'])}{flag} | {fmt_s(r['ours_to_file'])} / {fmt_s(r['ours_in_process'])} | {fmt_s(r['ours_cpu'])} | "
            f"{fmt_s(r['theirs_cpu'])} | {fmt_ratio(r['cpu_ratio'])} | {fmt_mb_kb(r['ours_peak_kb'])} | "
            f"{fmt_mb_kb(r['theirs_peak_kb'])} | {fmt_bytes(r['ours_size'])} | {fmt_bytes(r['theirs_size'])} | "
            f"{fmt_ratio(r['size_ratio'])} | {verdict(ok)} | {work_difference(r['format'], r['mode'])} |")
    return lines, notes


def machine_line():
    cpu = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    version = subprocess.run(["scanimage", "--version"], capture_output=True, text=True,
                             env=clean_env()).stdout.strip()
    return f"{os.cpu_count()} × {cpu}, {platform.release()}; {version}"


def report(rows, memory, startup_times, started, finished, load, extras=()):
    """extras: (target rows, section lines) of the benchmarks kept in modules of their own."""
    lines = [f"Produced by `bench/run.sh` on {started:%Y-%m-%d %H:%M} UTC in {(finished - started).seconds // 60} min "
             f"{(finished - started).seconds % 60} s; {machine_line()}; load average before/after: "
             f"{load[0]} / {load[1]}.", "",
             "Every ratio is ours ÷ scanimage (or ÷ the bare window), both measured in this same run, "
             "taking turns run by run; values are medians.", "",
             "### Targets", ""]
    lines += target_rows(rows, memory, startup_times)
    for targets, _ in extras:
        lines += targets
    lines += ["", f"### Scan to file: korvi-scan-bench-scan vs scanimage (test:0, \"{PICTURE}\", "
              f"{AREA_MM}×{AREA_MM} mm)", ""]
    table, notes = scan_table(rows)
    lines += table
    if notes:
        lines += [""] + [f"- {n}" for n in notes]
    lines += ["", "### Memory (1200 dpi colour, 200×200 mm, PNG)", "",
              "| Program | Before the scan | Peak during the scan | Growth |", "|---|---|---|---|"]
    win = memory.get("window")
    if win and "error" not in win:
        lines.append(f"| korvi-scan, real window under Xvfb (accessibility on, device open, idle) | "
                     f"{fmt_mb_kb(win['idle_rss_kb'])} MB (window just shown: {fmt_mb_kb(win['shown_rss_kb'])} MB) | "
                     f"{fmt_mb_kb(win['scan_hwm_kb'])} MB (sampled RSS every 10 ms: "
                     f"{fmt_mb_kb(win['scan_sampled_peak_kb'])} MB) | "
                     f"+{(win['scan_hwm_kb'] - win['idle_rss_kb']) / 1024:.1f} MB |")
    elif win:
        lines.append(f"| korvi-scan, real window | not measured: {win['error']} | | |")
    drv = memory.get("bench_scan")
    if drv:
        lines.append(f"| korvi-scan-bench-scan (same scan code, no window) | {fmt_mb_kb(drv['idle_rss_kb'])} MB | "
                     f"{fmt_mb_kb(drv['scan_hwm_kb'])} MB | +{(drv['scan_hwm_kb'] - drv['idle_rss_kb']) / 1024:.1f} MB |")
    if win and "error" not in win:
        lines += ["", f"The window's scan took {win['scan_seconds']:.1f} s and wrote {win['file']} "
                  f"({win['image'][0]}×{win['image'][1]} px)." if win.get("image") else
                  f"The window's scan took {win['scan_seconds']:.1f} s and wrote {win['file']}."]
    lines += ["", "### Start-up: process start to window mapped (Xvfb + openbox)", "",
              "| Program | Runs | Median (ms) | Min (ms) | Max (ms) |", "|---|---|---|---|---|"]
    if startup_times and "error" not in startup_times:
        for name, t in startup_times.items():
            lines.append(f"| {name} | {t['runs']} | {t['median'] * 1000:.0f} | {t['min'] * 1000:.0f} | "
                         f"{t['max'] * 1000:.0f} |")
    else:
        lines.append(f"| — | | not measured: {(startup_times or {}).get('error', '')} | | |")
    for _, section in extras:
        lines += [""] + section
    return "\n".join(lines) + "\n"


def write_results(path, text):
    replace_section(path, RESULTS_BEGIN, RESULTS_END, "Latest results", text)
