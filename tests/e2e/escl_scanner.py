"""A driverless network scanner of our own: eSCL (HTTP and XML) on 127.0.0.1.

It has a flatbed and a feeder holding `feeder_sheets` sheets, colour and grey,
a few resolutions, and sends its pages as PNG or JPEG. Every request is kept
in `requests`, so a test can see what a client really sent. Faults are set
by the test that drives it:

    busy = True          new jobs are refused with 503 and the status says Processing
    jam_after = n        the next feeder job jams after n pages
    drop_page = n        the n-th page of the next job is cut off half way and its
                         connection closed
    page_delay = s       every page takes about s seconds to arrive
    pace = bytes/s       pages arrive no faster than a sensor reading that many
                         bytes of pixels a second (width × height × channels),
                         as a real scanner's speed is its sensor's; None: at once
    empty_answer = a     how a feeder job is refused while the feeder is empty:
                         409 (Conflict, the default) or 503 (Service Unavailable),
                         the two answers real devices give to the job's POST; or
                         "late": the job is accepted and its first NextDocument
                         answers 404, as a device that notices only when its
                         rollers turn. After a job's last page, NextDocument
                         answers 404 whatever this says.
    glass = image        the flatbed holds this picture of its whole bed at 300 dpi
                         (a PIL image, as large as `bed`): each page is the region
                         asked for, at the resolution asked for, as a scanner gives it

Paper in the feeder: EsclScanner(feeder_pages=[images]) or load_feeder(images)
puts a stack of sheets in it, each a PIL image at 300 dpi (or anything with an
`image` attribute, as paper_pages makes, or the path of an image file, opened
only when its page is read, so a long stack costs no memory), top sheet first. Each sheet is read
like the glass, lying at the bed's top left; what the region asks for beyond
the sheet is the feeder's backing. The stack empties as it is read, across
jobs, and an empty feeder refuses the next job as a real one does
(`empty_answer` above), its status saying ScannerAdfEmpty;
`delivered_sheets(job)` says which sheets (by place in their stack) a job's
complete pages were. With refill = True the same stack is loaded again as
its last sheet goes, as a demo's person puts the paper back. Without a stack, the feeder never empties and serves
`feeder_sheets` flat pages a job.

Every page sent has the next colour of PAGE_COLOURS, so a test can tell pages
apart in the files they became, and see a page that was delivered twice;
`delivered(job)` gives the colours of a job's complete pages, and
`page_times(job)` when each was asked for and when its last byte went.

Use in a thread (EsclScanner(...).start()) or run it on its own:

    python3 escl_scanner.py [--port N] [--sheets N] [--formats image/png,image/jpeg]
"""

import argparse
import io
import os
import threading
import uuid
import xml.etree.ElementTree as ET
from http.server import ThreadingHTTPServer

from escl_protocol import EsclHandler, _local, capabilities_document, status_document

MAKE_AND_MODEL = "Korvi Loopback eSCL"
# The bed, in the protocol's unit of 1/300 inch: 4.25 by 5.5 inches.
BED = (1275, 1650)
# What the region shows beyond a sheet: the feeder's light grey backing.
BACKING = (232, 232, 228)
# One colour per page of a job, grey levels distinct too.
PAGE_COLOURS = [(200, 40, 40), (40, 160, 40), (40, 40, 200), (220, 220, 60), (60, 200, 200), (120, 60, 160)]


def grey_of(rgb):
    """What a grey page of that colour holds (ITU-R 601, as PIL converts)."""
    r, g, b = rgb
    return (r * 299 + g * 587 + b * 114) // 1000


def _sheet_size(sheet):
    if isinstance(sheet, (str, os.PathLike)):
        from PIL import Image
        with Image.open(sheet) as stored:  # reads the header only
            return stored.size
    return sheet.size


class Job:
    def __init__(self, settings, pages, jam_after, drop_page):
        self.id = str(uuid.uuid4())
        self.settings = settings
        self.pages = pages          # how many the job will deliver
        self.jam_after = jam_after  # pages before the jam, or None
        self.drop_page = drop_page  # 1-based page to cut off, or None
        self.sent = 0               # pages handed out, the one on its way included
        self.colours = []           # of the pages that arrived whole
        self.sheets = []            # of those, the stack's sheets by place in their stack
        self.times = []             # of those, (asked for, last byte sent) by time.monotonic()
        self.state = "Processing"
        self.reason = None
        self.deleted = False


class EsclScanner:
    def __init__(self, feeder_sheets=3, formats=("image/png", "image/jpeg"), make_and_model=MAKE_AND_MODEL,
                 bed=None, feeder_pages=None):
        self.feeder_sheets = feeder_sheets
        self.lock = threading.Lock()
        self.stack = None       # [(place, image)] still in the feeder, or None for flat pages
        self.refill = False
        self._loaded = []
        if feeder_pages is not None:
            self.load_feeder(feeder_pages)
        if bed is None:
            # A bed that holds the largest sheet, as a feeder takes the paper it is built for.
            sizes = [_sheet_size(image) for _, image in self.stack or ()]
            bed = (max([BED[0]] + [w for w, _ in sizes]), max([BED[1]] + [h for _, h in sizes])) \
                if sizes else BED
        self.bed = tuple(bed)   # in 1/300 inch
        self.glass = None
        self.formats = tuple(formats)
        self.make_and_model = make_and_model
        self.uuid = str(uuid.uuid4())
        self.busy = False
        self.empty_answer = 409
        self.jam_after = None
        self.drop_page = None
        self.page_delay = 0.0
        self.pace = None
        self.requests = []      # (method, path, body) of every request, in order
        self.jobs = {}          # by id, in the order asked for
        self.jammed = False
        self.pages_started = 0  # over the scanner's life: picks each page's colour
        self.server = None

    def load_feeder(self, pages):
        """Puts a stack of sheets in the feeder, top sheet first, in place of
        whatever was left in it: as a person turns a stack over and loads it again."""
        sheets = [getattr(p, "image", p) for p in pages]
        with self.lock:
            self._loaded = sheets
            self.stack = list(enumerate(sheets))
            self.feeder_sheets = len(self.stack)

    # Life

    def start(self, port=0):
        scanner = self

        class Handler(EsclHandler):
            owner = scanner
        self.server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    @property
    def port(self):
        return self.server.server_address[1]

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/eSCL"

    def stop(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()
            self.server = None

    # What a client sent

    def requested(self, method=None, path_part=""):
        with self.lock:
            return [r for r in self.requests if (method is None or r[0] == method) and path_part in r[1]]

    def job_settings(self):
        """The ScanSettings of every job asked for, parsed into a dict of local names."""
        found = []
        for _, _, body in self.requested("POST", "/ScanJobs"):
            root = ET.fromstring(body)
            found.append({_local(el.tag): (el.text or "").strip() for el in root.iter() if len(el) == 0})
        return found

    def delivered(self, job=-1):
        """The colours of the complete pages of a job (by order asked for)."""
        with self.lock:
            jobs = list(self.jobs.values())
            try:
                return list(jobs[job].colours)
            except IndexError:
                return []

    def delivered_sheets(self, job=-1):
        """The places in their stack of the sheets a job delivered whole, in order."""
        with self.lock:
            jobs = list(self.jobs.values())
            try:
                return list(jobs[job].sheets)
            except IndexError:
                return []

    def page_times(self, job=-1):
        """(asked for, last byte sent) of each complete page of a job, by time.monotonic()."""
        with self.lock:
            jobs = list(self.jobs.values())
            try:
                return list(jobs[job].times)
            except IndexError:
                return []

    def pages_delivered(self):
        with self.lock:
            return sum(len(j.colours) for j in self.jobs.values())

    # The documents

    def capabilities(self):
        return capabilities_document(self)

    def status(self):
        return status_document(self)


    def _shape(self, job):
        """The job's resolution, region (in 1/300 inch), size in pixels and whether it is grey."""
        s = job.settings
        dpi = int(s.get("XResolution") or 300)
        region = [int(s.get(k) or d) for k, d in
                  (("XOffset", 0), ("YOffset", 0), ("Width", self.bed[0]), ("Height", self.bed[1]))]
        grey = s.get("ColorMode", "RGB24").startswith("Grayscale")
        return dpi, region, (region[2] * dpi // 300, region[3] * dpi // 300), grey

    def sensor_seconds(self, job):
        """How long the sensor takes to read one page of the job at `pace`; 0 without one."""
        if not self.pace:
            return 0.0
        _, _, (width, height), grey = self._shape(job)
        return width * height * (1 if grey else 3) / self.pace

    def page(self, job, colour, sheet=None):
        """The encoded page: the region and resolution asked for, of that sheet
        (a PIL image at 300 dpi) or else in that colour."""
        from PIL import Image
        s = job.settings
        dpi, region, (width, height), grey = self._shape(job)
        feeder = s.get("InputSource") == "Feeder"
        if sheet is not None or (self.glass is not None and not feeder):
            x, y, w, h = region
            if isinstance(sheet, (str, os.PathLike)):
                with Image.open(sheet) as stored:
                    sheet = stored.convert("RGB")
            source = sheet if sheet is not None else self.glass
            if sheet is not None and (x + w > sheet.width or y + h > sheet.height):
                # Beyond the paper the sensor sees the feeder's backing.
                backing = Image.new("RGB", (max(x + w, sheet.width), max(y + h, sheet.height)), BACKING)
                backing.paste(sheet.convert("RGB"), (0, 0))
                source = backing
            image = source.crop((x, y, x + w, y + h))
            if (width, height) != image.size:
                # The sensor's cells see an area each: averaged, not sampled.
                image = image.resize((max(1, width), max(1, height)), Image.Resampling.BOX)
            image = image.convert("L" if grey else "RGB")
        elif grey:
            image = Image.new("L", (width, height), grey_of(colour))
        else:
            image = Image.new("RGB", (width, height), colour)
        fmt = s.get("DocumentFormatExt") or s.get("DocumentFormat") or self.formats[0]
        if fmt not in self.formats:
            fmt = self.formats[0]
        out = io.BytesIO()
        if fmt == "image/jpeg":
            image.save(out, "JPEG", dpi=(dpi, dpi))
        else:
            # Light compression, as a scanner's firmware does: a noisy A4 sheet
            # at 300 dpi takes seconds at zlib's default level, and 15 % more
            # bytes at the fastest.
            image.save(out, "PNG", dpi=(dpi, dpi), compress_level=1)
        return fmt, out.getvalue()

    # Jobs

    def new_job(self, settings):
        """(status, job or None)."""
        with self.lock:
            if self.busy:
                return 503, None
            feeder = settings.get("InputSource") == "Feeder"
            empty = feeder and (self.feeder_sheets <= 0 or self.stack == [])
            if empty and self.empty_answer != "late":
                return self.empty_answer, None
            self.jammed = False
            pages = 0 if empty else (len(self.stack) if self.stack is not None else self.feeder_sheets) if feeder else 1
            job = Job(settings, pages, self.jam_after if feeder else None, self.drop_page)
            self.jam_after = None
            self.drop_page = None
            self.jobs[job.id] = job
            return 201, job


    def take_sheet(self, job):
        """The next page's colour, and the sheet it is read from with its place
        in the stack (None, None for a flat page); the lock is held."""
        colour = PAGE_COLOURS[self.pages_started % len(PAGE_COLOURS)]
        self.pages_started += 1
        place, sheet = None, None
        if self.stack and job.settings.get("InputSource") == "Feeder":
            # Taken from the stack whether or not it arrives whole: a
            # sheet through the rollers is out of the feeder.
            place, sheet = self.stack.pop(0)
            if not self.stack and self.refill:
                self.stack = list(enumerate(self._loaded))
            self.feeder_sheets = len(self.stack)
        return colour, place, sheet




def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--sheets", type=int, default=3)
    parser.add_argument("--formats", default="image/png,image/jpeg")
    args = parser.parse_args()
    scanner = EsclScanner(args.sheets, args.formats.split(",")).start(args.port)
    print(scanner.url, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        scanner.stop()


if __name__ == "__main__":
    main()
