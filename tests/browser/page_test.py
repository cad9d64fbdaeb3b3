"""The run report opened in real headless Chromium, with no network.

    page_test.py CLI SAMPLE

Every step that waits on the browser gives up within seconds with a message, whatever the
browser does."""

import array
import base64
import contextlib
import csv
import fcntl
import hashlib
import io
import json
import os
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import unittest

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

CLI = SAMPLE = None
COLUMNS = 1476          # the overview's columns, as the page draws them
PICTURE, LEFT = 1600, 112


@contextlib.contextmanager
def deadline(what, seconds, service=None):
    """Ends the whole test with a message when `what` takes longer than `seconds`."""
    def give_up():
        print(f"page_test: {what} did not finish within {seconds} s; giving up", flush=True)
        if service is not None and service.process is not None:
            with contextlib.suppress(OSError):
                os.killpg(service.process.pid, signal.SIGKILL)
        os._exit(1)
    timer = threading.Timer(seconds, give_up)
    timer.start()
    try:
        yield
    finally:
        timer.cancel()


def run(*args, stdin=None):
    with deadline("printer-bench-cli " + " ".join(args[:1]), 20):
        return subprocess.run([CLI, *args], stdin=stdin, capture_output=True, timeout=20)


def many_blocks():
    """A capture of 200,000 samples with about 2,000 blocks: sensor power on, the carriage
    moving every 97 samples, the paper every 1,009, and the motor stepping back and forth."""
    out = bytearray()
    for i in range(200000):
        b = 0x80 | (0x40 if (i // 97) % 2 else 0) | (0x10 if (i // 1009) % 2 else 0)
        b |= 0x01 if i % 4 < 2 else 0
        b |= 0x02 if (i // 5000) % 2 else 0
        out.append(b)
    return bytes(out)


class Browser:
    def __init__(self, folder):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                  "--no-first-run", "--window-size=1300,1000", "--hide-scrollbars",
                  f"--user-data-dir={folder}/profile",
                  # Nothing can be reached by name or through a proxy, should anything try.
                  "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9"):
            options.add_argument(a)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        self.service = Service("/usr/bin/chromedriver", popen_kw={"start_new_session": True})
        with deadline("starting chromium", 30, self.service):
            self.driver = webdriver.Chrome(service=self.service, options=options)
        self.driver.set_page_load_timeout(20)
        self.driver.set_script_timeout(20)
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": [
            "http://*", "https://*", "ws://*", "wss://*", "ftp://*"]})

    def open(self, path):
        with deadline("loading " + path, 20, self.service):
            self.driver.get("file://" + path)
            self.driver.execute_script("return document.readyState")

    def step(self, what, action):
        with deadline(what, 20, self.service):
            return action()

    def close(self):
        with deadline("closing chromium", 20, self.service):
            self.driver.quit()


class ReportInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="page_test.")
        cls.browser = Browser(cls.folder)
        cls.driver = cls.browser.driver
        cls.captures = {"sample": SAMPLE}
        many = os.path.join(cls.folder, "many.dat")
        with open(many, "wb") as f:
            f.write(many_blocks())
        cls.captures["many"] = many
        empty = os.path.join(cls.folder, "empty.dat")
        open(empty, "wb").close()
        cls.captures["empty"] = empty

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        subprocess.run(["rm", "-rf", cls.folder])

    def report(self, name, *extra, page_name=None):
        page = os.path.join(self.folder, (page_name or name) + ".html")
        r = run("report", self.captures[name], "-o", page, *extra)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return page

    def csv_rows(self, name):
        r = run("analyze", "--format", "csv", self.captures[name])
        self.assertEqual(r.returncode, 0)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(lines[0].split(",")[0], "index")
        return lines[1:]

    def table_rows(self):
        d = self.driver
        return self.browser.step("reading the table", lambda: d.execute_script(
            "return [...document.querySelectorAll('#rows tr')].map("
            "tr => [...tr.children].map(td => td.textContent).join(','))"))

    def click(self, element_id):
        self.browser.step("clicking " + element_id,
                          lambda: self.driver.find_element(By.ID, element_id).click())

    def open(self, page):
        self.driver.get_log("browser")  # what an earlier page said is not this one's
        self.driver.get_log("performance")
        self.browser.open(page)

    def assert_quiet_and_local(self, page):
        """No console message of an error and no request for anything but the file itself."""
        errors = [m for m in self.driver.get_log("browser") if m["level"] in ("SEVERE", "ERROR")]
        self.assertEqual(errors, [])
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        self.assertEqual(set(urls), {"file://" + page})
        resources = self.driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => e.name)"
            ".concat(performance.getEntriesByType('navigation').map(e => e.name))")
        self.assertEqual(resources, ["file://" + page])

    def test_sample_page_shows_the_summary_the_table_and_pictures(self):
        page = self.report("sample")
        self.open(page)
        self.assert_quiet_and_local(page)
        d = self.driver
        r = run("analyze", "--summary", "--format", "json", SAMPLE)
        # Each number as the command wrote it.
        summary = json.loads(r.stdout, parse_float=str, parse_int=str, object_pairs_hook=list)
        shown = self.browser.step("reading the summary", lambda: d.execute_script(
            "return [...document.querySelectorAll('#summary tr')].map("
            "tr => [tr.children[0].textContent, tr.children[1].textContent])"))
        self.assertEqual([tuple(f) for f in shown], summary)
        self.assertEqual(d.find_element(By.ID, "bytes").text, str(os.path.getsize(SAMPLE)))
        rows = self.csv_rows("sample")
        table = self.table_rows()
        self.assertEqual(table[0], rows[0])
        self.assertEqual(table, rows[:50])
        self.click("last")
        self.assertEqual(self.table_rows()[-1], rows[-1])
        self.assert_pictures_drawn()

    def assert_pictures_drawn(self):
        """Where the overview and the chart stand, the screenshot holds their ink: the
        overview's black traces and red block marks, the chart's blue rate and green position."""
        d = self.driver

        def grey(c):
            return max(c) < 160 and max(c) - min(c) < 30

        def red(c):
            return c[0] > 150 and c[1] < 100 and c[2] < 100

        def blue(c):
            return c[2] > 200 and c[0] < 190 and c[2] - c[0] > 50

        def green(c):
            return c[1] > 110 and c[0] < 110 and c[2] < 130

        for element_id, inks in (("overview", [grey, red]), ("steprate", [blue, green])):
            png = self.browser.step("taking a screenshot", lambda: d.find_element(
                By.ID, element_id).screenshot_as_png)
            image = Image.open(io.BytesIO(png)).convert("RGB")
            self.assertGreater(image.width, 600, element_id)
            colours = image.getcolors(1 << 20)
            for ink in inks:
                pixels = sum(n for n, c in colours if ink(c))
                self.assertGreater(pixels, 100, f"{element_id}: {ink.__name__}")

    def test_verdict_and_its_failures_are_those_of_check(self):
        profiles = {
            # Three of its checks fail: a move of 5 steps that made none, too fast a motor, and
            # the net steps.
            "fails": "strict = false\n[run]\nmax_step_rate = 3000\nnet_steps = -800\n"
                     "ends_in_initial_state = true\n[[event]]\nline = \"sensor_power\"\n"
                     "to = \"on\"\n[[event]]\nline = \"carriage\"\nto = \"moving\"\n"
                     "steps = 5\n",
            "passes": "[run]\nnet_steps = -809\n",
            # A pause inside a move (from sample 20357 to 20369, in the move from 14604 to
            # 23225), failed where it is known: at the step that ends it.
            "stalls": "[run]\nmax_pause = 0.0011\n",
        }
        failing = {"fails": 3, "passes": 0, "stalls": 1}
        d = self.driver
        indices = [int(r.split(",")[0]) for r in self.csv_rows("sample")]
        for name, text in profiles.items():
            with self.subTest(name):
                profile = os.path.join(self.folder, name + ".toml")
                with open(profile, "w") as f:
                    f.write(text)
                page = self.report("sample", "--profile", profile, page_name=name)
                r = run("check", "--profile", profile, "--format", "json", SAMPLE)
                self.assertEqual(r.returncode, 1 if failing[name] else 0, r.stderr.decode())
                verdict = json.loads(r.stdout)
                self.open(page)
                self.assert_quiet_and_local(page)
                self.assertEqual(d.find_element(By.ID, "verdict").text, verdict["verdict"])
                self.assertGreaterEqual(float(d.execute_script(
                    "return getComputedStyle(document.getElementById('verdict')).fontSize")
                    .rstrip("px")), 40, "the verdict is not in large letters")
                self.assertEqual(d.find_element(By.ID, "verdict-line").text, verdict["summary"])
                failures = [c["name"] + ": " + c["message"] for c in verdict["checks"]
                            if c["result"] == "FAIL"]
                shown = d.find_elements(By.CSS_SELECTOR, "#failures li")
                self.assertEqual([li.text for li in shown], failures)
                self.assertEqual(len(failures), failing[name])
                # Each failing place is marked on the overview, down its column.
                places = [c["index"] for c in verdict["checks"]
                          if c["result"] == "FAIL" and "index" in c]
                marks = d.execute_script(
                    "return [...document.querySelectorAll('#overview path.failure')].map("
                    "p => [Number(p.dataset.sample), p.getAttribute('d')])")
                self.assertEqual([m[0] for m in marks], places)
                if name == "stalls":
                    self.assertEqual(places, [20369])
                # A failure with a place puts the cursor on its mark, and marks the block it
                # lies in: a stall the move's, not the change that ends the move.
                for li in shown:
                    sample = li.get_attribute("data-sample")
                    if sample is None:
                        continue
                    self.browser.step("clicking a failure", li.click)
                    here = d.execute_script("const tr = document.querySelector('#rows tr.here');"
                                            "return tr ? tr.children[0].textContent : null")
                    self.assertEqual(int(here), max(i for i in indices if i <= int(sample)))
                    cursor = d.execute_script(
                        "return document.querySelector('#overview .cursor').getAttribute('d')")
                    mark = next(m[1] for m in marks if m[0] == int(sample))
                    self.assertEqual(float(cursor[1:].split()[0]), float(mark[1:].split()[0]))
                if name == "stalls":
                    self.assertEqual(int(here), 14604)

    def test_each_outcome_in_its_word_and_colour(self):
        """PASS green, FAIL red, NOT JUDGED amber with its reason, as check says them."""
        profile = os.path.join(os.path.dirname(SAMPLE), "printer-run.toml")
        with open(SAMPLE, "rb") as f:
            sample = f.read()
        captures = {
            "passes": sample,
            # A hung board: its last state streamed on past the window of event 15.
            "fails": sample[:30000] + sample[29999:30000] * 10000,
            # The cable pulled half-way: the capture ends inside event 15's window.
            "short": sample[:30000],
            "empty": b"",
        }
        colours = {"PASS": "rgba(26, 127, 46, 1)", "FAIL": "rgba(192, 0, 0, 1)",
                   "NOT JUDGED": "rgba(178, 106, 0, 1)"}
        d = self.driver
        for name, data in captures.items():
            with self.subTest(name):
                path = os.path.join(self.folder, "outcome-" + name + ".dat")
                with open(path, "wb") as f:
                    f.write(data)
                self.captures["outcome-" + name] = path
                page = self.report("outcome-" + name, "--profile", profile)
                r = run("check", "--profile", profile, "--format", "json", path)
                verdict = json.loads(r.stdout)
                self.assertEqual(r.returncode, {"PASS": 0, "FAIL": 1, "NOT JUDGED": 3}[
                    verdict["verdict"]], r.stderr.decode())
                self.open(page)
                self.assert_quiet_and_local(page)
                word = d.find_element(By.ID, "verdict")
                self.assertEqual(word.text, verdict["verdict"])
                self.assertEqual(word.value_of_css_property("color"), colours[word.text])
                self.assertEqual(d.find_element(By.ID, "verdict-line").text, verdict["summary"])
                if verdict["verdict"] == "NOT JUDGED":
                    self.assertIn(verdict["why"], verdict["summary"])
                # The failing place marked down its column of the overview, and no mark where
                # nothing failed.
                places = [c["index"] for c in verdict["checks"]
                          if c["result"] == "FAIL" and "index" in c]
                marks = d.execute_script(
                    "return [...document.querySelectorAll('#overview path.failure')].map("
                    "p => Number(p.dataset.sample))")
                self.assertEqual(marks, places)
                self.assertEqual(len(places), 1 if name == "fails" else 0, places)
                self.assert_only_its_own_script()
        self.assertEqual([json.loads(run("check", "--profile", profile, "--format", "json",
                                         self.captures["outcome-" + n]).stdout)["verdict"]
                          for n in captures], ["PASS", "FAIL", "NOT JUDGED", "NOT JUDGED"])

    def test_the_stations_page_of_a_run_cut_live_is_not_judged_with_its_reason(self):
        """The page the station writes of each attempt it could not judge (no board, the line
        gone silent, the operator's Ctrl+C, the device hung up, on a pseudo-terminal of the
        test's): NOT JUDGED in amber with the live reason, no failure marked, no console error,
        only its own script."""
        profile = os.path.join(os.path.dirname(SAMPLE), "printer-run.toml")
        with open(SAMPLE, "rb") as f:
            half = f.read()[:30000]
        master, slave = os.openpty()
        runs = os.path.join(self.folder, "runs")
        station = subprocess.Popen(
            [CLI, "station", "--profile", profile, "--device", os.ttyname(slave), "--runs", runs,
             "--station", "page", "--operator", "tester", "--start-timeout", "1s",
             "--silence", "1s"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=True)
        said = []
        threading.Thread(target=lambda: said.extend(iter(lambda: station.stdout.read1(4096), b"")),
                         daemon=True).start()

        def wait_for(text, count):
            with deadline(f"the station saying {text!r}", 20):
                while b"".join(said).count(text) < count:
                    threading.Event().wait(0.05)

        def send(data):
            view = memoryview(data)
            with deadline("writing the board's bytes", 20):
                while view:
                    view = view[os.write(master, view):]

        def taken():
            waiting = array.array("i", [0])
            fcntl.ioctl(slave, termios.FIONREAD, waiting)
            return waiting[0] == 0

        attempts = {"SN-DEAD": ("ERROR", "no byte arrived within 1 s"),
                    "SN-SILENT": ("ERROR", "silent for more than 1 s after 30000 bytes"),
                    "SN-STOPPED": ("ABORTED", "the operator stopped the run after 30000 bytes"),
                    # What the line held when it closed is lost with it.
                    "SN-HUNG-UP": ("ERROR", "hung up after ")}
        try:
            for k, serial in enumerate(attempts, 1):
                station.stdin.write(serial.encode() + b"\n")
                station.stdin.flush()
                wait_for(b"power the board", k)
                if serial != "SN-DEAD":
                    send(half)
                if serial == "SN-HUNG-UP":
                    os.close(master)  # the adapter pulled
                if serial == "SN-STOPPED":
                    with deadline("the station taking the board's bytes", 20):
                        while not taken():
                            threading.Event().wait(0.02)
                    station.send_signal(signal.SIGINT)
                    wait_for(b"go on with the next board?", 1)
                    station.stdin.write(b"y\n")
                    station.stdin.flush()
                wait_for(b"shift so far:", k)
            station.stdin.write(b"\n")
            station.stdin.flush()
            with deadline("the station ending its shift", 20):
                self.assertEqual(station.wait(), 0, b"".join(said).decode(errors="replace"))
        finally:
            if station.poll() is None:
                os.killpg(station.pid, signal.SIGKILL)
                station.wait()
            station.stdin.close()
            station.stdout.close()
            os.close(slave)
            with contextlib.suppress(OSError):
                os.close(master)
        d = self.driver
        for serial, (outcome, reason) in attempts.items():
            with self.subTest(serial):
                page = os.path.join(runs, serial, "001", "report.html")
                with open(os.path.join(runs, serial, "001", "verdict.json")) as f:
                    record = json.load(f)
                self.assertEqual(record["outcome"], outcome, record)
                self.open(page)
                self.assert_quiet_and_local(page)
                word = d.find_element(By.ID, "verdict")
                self.assertEqual(word.text, "NOT JUDGED")
                self.assertEqual(word.value_of_css_property("color"), "rgba(178, 106, 0, 1)")
                line = d.find_element(By.ID, "verdict-line").text
                self.assertTrue(line.startswith("NOT JUDGED: "), line)
                self.assertIn(reason, line)
                self.assertEqual(d.find_elements(By.CSS_SELECTOR, "#overview path.failure"), [])
                self.assertEqual(d.find_elements(By.CSS_SELECTOR, "#failures li"), [])
                self.assert_only_its_own_script()

    def test_only_the_pages_own_script_may_run(self):
        """The policy names the page's script by its SHA-256 and allows no inline script else:
        the script runs (the table is built), with no console error."""
        page = self.report("sample")
        self.open(page)
        self.assert_quiet_and_local(page)
        self.assert_only_its_own_script()
        self.assertEqual(len(self.table_rows()), 29)

    def assert_only_its_own_script(self):
        """The open page's policy: nothing by default, and for scripts only its one script, by
        its SHA-256, never 'unsafe-inline'."""
        d = self.driver
        policy = d.execute_script(
            "return document.querySelector('meta[http-equiv=Content-Security-Policy]').content")
        directives = dict((p.split()[0], p.split()[1:]) for p in policy.split(";") if p.strip())
        self.assertNotIn("'unsafe-inline'", directives["script-src"])
        self.assertEqual(directives["default-src"], ["'none'"])
        script = d.execute_script(
            "const s = [...document.scripts].filter(s => !s.type); "
            "return s.length === 1 ? s[0].textContent : null")
        digest = base64.b64encode(hashlib.sha256(script.encode()).digest()).decode()
        self.assertEqual(directives["script-src"], [f"'sha256-{digest}'"])

    def test_an_empty_capture_makes_a_page_that_says_so_quietly(self):
        page = self.report("empty")
        self.open(page)
        for element_id in ("overview", "steprate", "next", "last", "prev"):
            self.click(element_id)
        self.assertEqual(self.driver.find_element(By.ID, "shown").text, "блоков нет")
        self.assertEqual(self.table_rows(), [])
        self.assertEqual(self.driver.find_element(By.ID, "bytes").text, "0")
        self.assert_quiet_and_local(page)

    def test_filter_shows_only_the_blocks_of_that_line(self):
        page = self.report("many")
        self.open(page)
        rows = self.csv_rows("many")
        for line in ("paper", "carriage", "sensor_power", ""):
            self.browser.step("filtering", lambda: Select(
                self.driver.find_element(By.ID, "filter")).select_by_value(line))
            expected = [r for r in rows if not line or line in r.split(",")[8].split("+")]
            seen = []
            while True:
                seen += self.table_rows()
                if len(seen) >= len(expected) or not self.table_rows():
                    break
                self.click("next")
                if self.table_rows()[-1] == seen[-1]:
                    break
            self.assertEqual(seen, expected, line or "every line")
        self.assert_quiet_and_local(page)

    def test_click_on_the_overview_moves_the_table_there(self):
        page = self.report("many")
        self.open(page)
        rows = self.csv_rows("many")
        indices = [int(r.split(",")[0]) for r in rows]
        samples = os.path.getsize(self.captures["many"])
        d = self.driver
        svg = d.find_element(By.ID, "overview")
        for fraction in (0.3, 0.75, 0.995):
            box = svg.rect
            x = LEFT + fraction * COLUMNS  # in the picture's units
            offset = x / PICTURE * box["width"] - box["width"] / 2
            self.browser.step("clicking the overview", lambda: ActionChains(d)
                              .move_to_element_with_offset(svg, round(offset), 0)
                              .click().perform())
            here = self.browser.step("reading the marked row", lambda: d.execute_script(
                "const tr = document.querySelector('#rows tr.here');"
                "return tr ? tr.children[0].textContent : null"))
            self.assertIsNotNone(here)
            # The column under the pointer, give or take the rounding of one pixel.
            column = int((x - LEFT) / (COLUMNS / min(samples, COLUMNS)))
            near = set()
            for c in range(column - 3, column + 4):
                first = samples * max(c, 0) // COLUMNS
                near.add(next(i for i in indices if i >= first))
            self.assertIn(int(here), near, fraction)
            self.assertNotEqual(self.table_rows()[0], rows[0], "the table stayed on page one")
            top = d.execute_script("return document.getElementById('events')"
                                   ".getBoundingClientRect().top")
            self.assertLess(abs(top), 5, "the table was not scrolled into view")
        self.assert_quiet_and_local(page)


if __name__ == "__main__":
    CLI, SAMPLE = sys.argv[1], os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
