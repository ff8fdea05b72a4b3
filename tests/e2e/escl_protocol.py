"""The eSCL protocol as our loopback scanner speaks it: the XML documents it
answers with and the HTTP requests it takes, over the scanner's model of its
paper and jobs (escl_scanner.EsclScanner, the `owner` of each request)."""

import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler

SCAN = "http://schemas.hp.com/imaging/escl/2011/05/03"
PWG = "http://www.pwg.org/schemas/2010/12/sm"
RESOLUTIONS = (75, 150, 300)


def _local(tag):
    return tag.rsplit("}", 1)[-1]


def _find_text(root, name):
    for el in root.iter():
        if _local(el.tag) == name and el.text:
            return el.text.strip()
    return None


def _input_caps(tag, bed):
    resolutions = "".join(
        f"<scan:DiscreteResolution><scan:XResolution>{r}</scan:XResolution>"
        f"<scan:YResolution>{r}</scan:YResolution></scan:DiscreteResolution>" for r in RESOLUTIONS)
    return f"""<scan:{tag}>
<scan:MinWidth>16</scan:MinWidth><scan:MaxWidth>{bed[0]}</scan:MaxWidth>
<scan:MinHeight>16</scan:MinHeight><scan:MaxHeight>{bed[1]}</scan:MaxHeight>
<scan:MaxScanRegions>1</scan:MaxScanRegions>
<scan:SettingProfiles><scan:SettingProfile>
<scan:ColorModes><scan:ColorMode>RGB24</scan:ColorMode><scan:ColorMode>Grayscale8</scan:ColorMode></scan:ColorModes>
<scan:DocumentFormats>{{formats}}</scan:DocumentFormats>
<scan:SupportedResolutions><scan:DiscreteResolutions>{resolutions}</scan:DiscreteResolutions></scan:SupportedResolutions>
</scan:SettingProfile></scan:SettingProfiles>
<scan:SupportedIntents><scan:Intent>Document</scan:Intent><scan:Intent>Photo</scan:Intent></scan:SupportedIntents>
<scan:MaxOpticalXResolution>{RESOLUTIONS[-1]}</scan:MaxOpticalXResolution>
<scan:MaxOpticalYResolution>{RESOLUTIONS[-1]}</scan:MaxOpticalYResolution>
</scan:{tag}>"""



def capabilities_document(scanner):
    formats = "".join(f"<pwg:DocumentFormat>{f}</pwg:DocumentFormat>" for f in scanner.formats) + \
        "".join(f"<scan:DocumentFormatExt>{f}</scan:DocumentFormatExt>" for f in scanner.formats)
    platen = _input_caps("PlatenInputCaps", scanner.bed).replace("{formats}", formats)
    adf = _input_caps("AdfSimplexInputCaps", scanner.bed).replace("{formats}", formats)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<scan:ScannerCapabilities xmlns:scan="{SCAN}" xmlns:pwg="{PWG}">
<pwg:Version>2.63</pwg:Version>
<pwg:MakeAndModel>{scanner.make_and_model}</pwg:MakeAndModel>
<pwg:SerialNumber>KORVI-0001</pwg:SerialNumber>
<scan:UUID>{scanner.uuid}</scan:UUID>
<scan:Platen>{platen}</scan:Platen>
<scan:Adf>{adf}<scan:FeederCapacity>50</scan:FeederCapacity>
<scan:AdfOptions><scan:AdfOption>DetectPaperLoaded</scan:AdfOption></scan:AdfOptions></scan:Adf>
</scan:ScannerCapabilities>
""".encode()


def status_document(scanner):
    with scanner.lock:
        state = "Processing" if scanner.busy else "Idle"
        if scanner.jammed:
            adf = "ScannerAdfJam"
        else:
            adf = "ScannerAdfLoaded" if scanner.feeder_sheets > 0 else "ScannerAdfEmpty"
        jobs = "".join(
            f"<scan:JobInfo><pwg:JobUri>/eSCL/ScanJobs/{j.id}</pwg:JobUri><pwg:JobUuid>{j.id}</pwg:JobUuid>"
            f"<pwg:JobState>{j.state}</pwg:JobState>"
            + (f"<pwg:JobStateReasons><pwg:JobStateReason>{j.reason}</pwg:JobStateReason></pwg:JobStateReasons>"
               if j.reason else "")
            + f"<pwg:ImagesCompleted>{len(j.colours)}</pwg:ImagesCompleted></scan:JobInfo>"
            for j in scanner.jobs.values())
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<scan:ScannerStatus xmlns:scan="{SCAN}" xmlns:pwg="{PWG}">
<pwg:Version>2.63</pwg:Version>
<pwg:State>{state}</pwg:State>
<scan:AdfState>{adf}</scan:AdfState>
<scan:Jobs>{jobs}</scan:Jobs>
</scan:ScannerStatus>
""".encode()


class EsclHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    owner: "EsclScanner"

    def log_message(self, *args):
        pass

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _send(self, code, body=b"", kind="text/xml", headers=()):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if body:
            self.wfile.write(body)

    def _record(self, body=b""):
        with self.owner.lock:
            self.owner.requests.append((self.command, self.path, body))

    def do_GET(self):
        self._record()
        path = self.path.split("?", 1)[0].rstrip("/")
        scanner = self.owner
        if path.endswith("/ScannerCapabilities"):
            return self._send(200, scanner.capabilities())
        if path.endswith("/ScannerStatus"):
            return self._send(200, scanner.status())
        if path.endswith("/NextDocument"):
            return self._next_document(path.split("/")[-2])
        return self._send(404)

    def do_POST(self):
        body = self._body()
        self._record(body)
        if not self.path.rstrip("/").endswith("/ScanJobs"):
            return self._send(404)
        try:
            root = ET.fromstring(body)
        except ET.ParseError:
            return self._send(400)
        settings = {_local(el.tag): (el.text or "").strip() for el in root.iter() if len(el) == 0}
        code, job = self.owner.new_job(settings)
        if job is None:
            return self._send(code)
        host = self.headers.get("Host") or f"127.0.0.1:{self.owner.port}"
        return self._send(201, headers=[("Location", f"http://{host}/eSCL/ScanJobs/{job.id}")])

    def do_DELETE(self):
        self._record()
        job_id = self.path.rstrip("/").split("/")[-1]
        with self.owner.lock:
            job = self.owner.jobs.get(job_id)
            if job is None:
                return self._send(404)
            job.deleted = True
            if job.state == "Processing":
                job.state, job.reason = "Canceled", "JobCanceledByUser"
        return self._send(200)

    def _next_document(self, job_id):
        scanner = self.owner
        with scanner.lock:
            job = scanner.jobs.get(job_id)
            if job is None or job.state != "Processing":
                return self._send(404)
            if job.jam_after is not None and job.sent >= job.jam_after:
                job.state, job.reason = "Aborted", "JobAbortedBySystem"
                scanner.jammed = True
                return self._send(409)
            if job.sent >= job.pages:
                job.state, job.reason = "Completed", "JobCompletedSuccessfully"
                return self._send(404)
            # Taken before it is sent: a client may ask for the next page
            # as soon as it has this one.
            job.sent += 1
            cut = job.drop_page == job.sent
            asked = time.monotonic()
            colour, place, sheet = scanner.take_sheet(job)
            if job.sent >= job.pages and job.jam_after is None and not cut:
                job.state, job.reason = "Completed", "JobCompletedSuccessfully"
        kind, data = scanner.page(job, colour, sheet)
        if cut:
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            with scanner.lock:
                job.state, job.reason = "Aborted", "JobAbortedBySystem"
            self.close_connection = True
            self.connection.shutdown(2)
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        # Counted as delivered before its last byte goes: a client that has
        # the page may act on it at once.
        paced = scanner.sensor_seconds(job)
        pieces = 20 if scanner.page_delay > 0 or paced > 0 else 1
        step = -(-len(data) // pieces)
        for at in range(0, len(data), step):
            # The sensor's pace counts from the page's request: making the
            # image here is part of the time the sensor takes.
            time.sleep(max(0.0, asked + paced * min(len(data), at + step) / len(data) - time.monotonic()))
            if at:
                time.sleep(scanner.page_delay / pieces)
                if job.deleted:
                    # As a scanner does when its job is deleted: the page stops.
                    self.close_connection = True
                    self.connection.shutdown(2)
                    return
            if at + step >= len(data):
                with scanner.lock:
                    job.colours.append(colour)
                    job.times.append((asked, time.monotonic()))
                    if place is not None:
                        job.sheets.append(place)
            self.wfile.write(data[at:at + step])
            self.wfile.flush()
