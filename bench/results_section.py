"""The marked results sections of BENCHMARKS.md, each rewritten by its own benchmark."""


def replace_section(path, begin, end, heading, text):
    """Puts text between the begin and end markers, or appends a new section under heading."""
    block = f"{begin}\n{text}{end}"
    current = path.read_text() if path.exists() else "# Benchmarks\n"
    if begin in current and end in current:
        head, _, rest = current.partition(begin)
        _, _, tail = rest.partition(end)
        current = head + block + tail
    else:
        current = current.rstrip("\n") + f"\n\n## {heading}\n\n" + block + "\n"
    path.write_text(current)
