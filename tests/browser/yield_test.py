"""The results' page opened in real headless Chromium, with no network.

    yield_test.py CLI

A shift is written into a results database as the station writes it, with each attempt's
report.html in its folder; results --html makes the page, which must show the figures of
results --format json, the Pareto's bars in count order with the running share, the yield by
hour, links that open each attempt's page, and nothing outside the file."""

import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import unittest
import uuid

from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_test import Browser, deadline  # noqa: E402

CLI = None

SCHEMA = """
CREATE TABLE uut_result (
  id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, serial_number TEXT NOT NULL,
  attempt INTEGER NOT NULL, station_id TEXT NOT NULL, socket TEXT NOT NULL,
  operator TEXT NOT NULL, started_at TEXT NOT NULL, duration_s REAL NOT NULL,
  outcome TEXT NOT NULL CHECK (outcome IN ('PASS','FAIL','ERROR','ABORTED')), reason TEXT,
  profile_path TEXT NOT NULL, profile_sha256 TEXT NOT NULL, capture_path TEXT NOT NULL,
  capture_bytes INTEGER NOT NULL, capture_sha256 TEXT NOT NULL, tool_version TEXT NOT NULL);
CREATE INDEX uut_result_serial ON uut_result (serial_number, attempt);
CREATE INDEX uut_result_started ON uut_result (started_at);
CREATE TABLE check_result (
  uut_id INTEGER NOT NULL REFERENCES uut_result (id), seq INTEGER NOT NULL, name TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('PASS','FAIL','SKIP')), expected TEXT, found TEXT,
  value REAL, low_limit REAL, high_limit REAL, unit TEXT, sample INTEGER,
  PRIMARY KEY (uut_id, seq));
PRAGMA user_version = 1;
"""

CHECKS = [("sensor power", 0.0, 0.1), ("paper feed", 0.15, 0.3), ("carriage moving", 0.25, 0.4),
          ("step count", 1195, 1205)]
GOOD = [0.05, 0.2, 0.3, 1200]
# Which check each fault puts out of its limits.
FAULTS = {"late-feed": (1, 0.45), "stuck-carriage": (2, 0.9), "missing-step": (3, 1180),
          "no-sensor-power": (0, 0.5)}

# serial, fault, hour, minute: 3 hours; step count fails most, then the feed, then the rest.
SHIFT = [
    ("SN01", "good", 6, 0), ("SN02", "missing-step", 6, 5), ("SN03", "late-feed", 6, 10),
    ("SN04", "good", 6, 15), ("SN02", "good", 6, 20), ("SN05", "missing-step", 7, 0),
    ("SN06", "dead", 7, 5), ("SN07", "good", 7, 10), ("SN08", "stuck-carriage", 7, 15),
    ("SN09", "missing-step", 8, 0), ("SN09", "late-feed", 8, 5), ("SN09", "good", 8, 10),
    ("SN10", "good", 8, 15), ("SN11", "no-sensor-power", 8, 20), ("SN 12/ä", "good", 8, 25),
    ("SN 12/ä", "cut", 8, 30),
]


def make_shift(folder):
    runs = os.path.join(folder, "runs")
    os.makedirs(runs)
    db = sqlite3.connect(os.path.join(runs, "results.sqlite"))
    db.executescript(SCHEMA)
    numbers = {}
    for serial, fault, hour, minute in SHIFT:
        n = numbers[serial] = numbers.get(serial, 0) + 1
        # The station keeps names that are no folder out of the path: a folder of its own.
        folder_name = serial.replace("/", "_")
        attempt_folder = f"{folder_name}/{n:03d}"
        os.makedirs(os.path.join(runs, attempt_folder))
        with open(os.path.join(runs, attempt_folder, "report.html"), "w") as f:
            f.write(f"<!DOCTYPE html><meta charset=\"utf-8\"><title>attempt {serial} {n}</title><p>{fault}</p>")
        outcome, reason = "PASS", None
        if fault in ("dead", "cut"):
            outcome, reason = "ERROR", "the board sent nothing" if fault == "dead" else "the line went silent"
        elif fault != "good":
            outcome = "FAIL"
        cur = db.execute(
            "INSERT INTO uut_result (uuid, serial_number, attempt, station_id, socket, operator,"
            " started_at, duration_s, outcome, reason, profile_path, profile_sha256, capture_path,"
            " capture_bytes, capture_sha256, tool_version) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            (str(uuid.uuid4()), serial, n, "st1", "/dev/pts/1", "Ivanova",
             f"2026-12-31T{hour:02d}:{minute:02d}:00.000Z", 6.0, outcome, reason, "board.toml",
             "a" * 64, attempt_folder + "/capture.dat", 1000, "b" * 64, "0.1.0"))
        if outcome == "ERROR":
            continue
        values = list(GOOD)
        if fault in FAULTS:
            k, v = FAULTS[fault]
            values[k] = v
        for seq, ((name, low, high), v) in enumerate(zip(CHECKS, values), start=1):
            db.execute("INSERT INTO check_result VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                       (cur.lastrowid, seq, name, "PASS" if low <= v <= high else "FAIL",
                        "within", str(v), v + 0.001 * minute, low, high, "s", 1000 * seq))
    db.commit()
    db.close()
    return runs


class YieldPageInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="yield_test.")
        cls.runs = make_shift(cls.folder)
        os.makedirs(os.path.join(cls.folder, "pages"))
        cls.page = os.path.join(cls.folder, "pages", "yield.html")
        db = os.path.join(cls.runs, "results.sqlite")
        with deadline("results --html", 30):
            made = subprocess.run([CLI, "results", "--results", db, "--runs", cls.runs,
                                   "--html", cls.page], capture_output=True, timeout=30)
            assert made.returncode == 0, made.stderr
            figures = subprocess.run([CLI, "results", "--results", db, "--format", "json"],
                                     capture_output=True, timeout=30)
        cls.figures = json.loads(figures.stdout)
        cls.browser = Browser(cls.folder)
        cls.driver = cls.browser.driver

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        subprocess.run(["rm", "-rf", cls.folder])

    def js(self, what, script):
        return self.browser.step(what, lambda: self.driver.execute_script(script))

    def assert_quiet_and_local(self, allowed):
        errors = [m for m in self.driver.get_log("browser") if m["level"] in ("SEVERE", "ERROR")]
        self.assertEqual(errors, [])
        urls = set()
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.add(message["params"]["request"]["url"])
        self.assertEqual(urls, allowed)

    def open_page(self):
        self.driver.get_log("browser")
        self.driver.get_log("performance")
        self.browser.open(self.page)

    def test_figures_and_charts_are_those_of_the_json(self):
        self.open_page()
        f = self.figures
        self.assertEqual(self.js("boards", "return document.getElementById('boards').textContent"),
                         str(f["boards"]))
        fpy = self.js("first pass", "return document.getElementById('first-pass-yield').textContent")
        self.assertEqual(fpy, f"{100 * f['first_pass_yield']:.1f} %")
        verdicts = self.js("verdicts", "return [...document.querySelectorAll('#verdicts tr[data-outcome]')]"
                           ".map(r => [r.dataset.outcome, r.children[1].textContent])")
        self.assertEqual(dict(verdicts)["FAIL"], str(f["attempts"]["FAIL"]))
        self.assertEqual(dict(verdicts)["total"], str(f["attempts"]["total"]))

        # The Pareto: bars left to right in count order, heights in proportion, the running
        # share rising to 100 %.
        bars = self.js("pareto bars", "return [...document.querySelectorAll('#pareto rect.bar')]"
                       ".map(b => { const r = b.getBoundingClientRect();"
                       " return [b.dataset.check, +b.dataset.count, r.left, r.height]; })")
        self.assertEqual([(b[0], b[1]) for b in bars],
                         [(p["check"], p["count"]) for p in f["pareto"]])
        self.assertEqual(bars[0][0], "step count")
        self.assertEqual([b[1] for b in bars], sorted((b[1] for b in bars), reverse=True))
        self.assertEqual([b[2] for b in bars], sorted(b[2] for b in bars))
        for b in bars:
            self.assertAlmostEqual(b[3] / bars[0][3], b[1] / bars[0][1], delta=0.02)
        running = self.js("running share", "return [...document.querySelectorAll('#pareto .running-dot')]"
                          ".map(d => [+d.dataset.running, d.getBoundingClientRect().top])")
        self.assertEqual([round(r[0], 4) for r in running],
                         [round(p["running_share"], 4) for p in f["pareto"]])
        self.assertAlmostEqual(running[-1][0], 1.0)
        self.assertEqual([r[1] for r in running], sorted((r[1] for r in running), reverse=True))
        self.assertTrue(self.js("line", "return !!document.querySelector('#pareto polyline.running')"))

        # First-pass yield by hour: a bar an hour, its height its yield.
        hours = self.js("hours", "return [...document.querySelectorAll('#hours rect.bar')]"
                        ".map(b => [b.dataset.hour, +b.dataset.boards, +b.dataset.yield,"
                        " b.getBoundingClientRect().height])")
        self.assertEqual([(h[0], h[1]) for h in hours], [(h["hour"], h["boards"]) for h in f["hours"]])
        plot = self.js("plot", "return document.querySelector('#hours rect.plot')"
                       ".getBoundingClientRect().height")
        for h, want in zip(hours, f["hours"]):
            self.assertAlmostEqual(h[2], want["first_pass_yield"], places=4)
            self.assertAlmostEqual(h[3], plot * want["first_pass_yield"], delta=1.5)

        # The capability table: each check with its Cpk; the style admitted by its hash.
        cpks = self.js("capability", "return [...document.querySelectorAll('#capability tr[data-check]')]"
                       ".map(r => [r.dataset.check, r.dataset.cpk, r.querySelectorAll('svg.dist rect').length,"
                       " r.querySelectorAll('svg.dist line.limit').length])")
        self.assertEqual([c[0] for c in cpks], [c["check"] for c in f["capability"]])
        for c in cpks:
            self.assertGreater(c[2], 0)
            self.assertEqual(c[3], 2)
        size = self.js("style", "return getComputedStyle(document.getElementById('boards')).fontSize")
        self.assertEqual(size, "34px", "the page's style did not apply: its hash is not the policy's")
        self.assert_quiet_and_local({"file://" + self.page})

    def test_each_attempt_of_a_retested_board_opens_its_own_page(self):
        self.open_page()
        links = self.js("links", "return [...document.querySelectorAll('#retested a')]"
                        ".map(a => [a.closest('tr').dataset.serial, +a.dataset.attempt, a.href])")
        retested = {b["serial"]: [a["attempt"] for a in b["attempts"]] for b in self.figures["retested_boards"]}
        self.assertEqual(sorted({l[0] for l in links}), sorted(retested))
        self.assertEqual(len(links), sum(len(v) for v in retested.values()))
        for serial, attempt, href in links:
            self.assertTrue(href.startswith("file://"), href)
            self.browser.step("opening " + href, lambda: self.driver.get(href))
            self.assertEqual(self.driver.title, f"attempt {serial} {attempt}")
        # A real click, the way a person follows one: the browser goes to the attempt's page.
        self.open_page()
        first = self.browser.step("first link", lambda: self.driver.find_element(By.CSS_SELECTOR, "#retested a"))
        target = first.get_attribute("href")
        self.browser.step("clicking a link", first.click)
        self.assertEqual(self.driver.current_url, target)
        self.assertTrue(self.driver.title.startswith("attempt "))
        errors = [m for m in self.driver.get_log("browser") if m["level"] in ("SEVERE", "ERROR")]
        self.assertEqual(errors, [])

    def test_boards_not_judged_are_listed_with_their_reason(self):
        self.open_page()
        rows = self.js("not judged", "return [...document.querySelectorAll('#not-judged tr[data-serial]')]"
                       ".map(r => [r.dataset.serial, r.children[2].textContent])")
        self.assertEqual(sorted(rows), sorted([[b["serial"], b["reason"]] for b in self.figures["not_judged_boards"]]))
        self.assertIn(["SN 12/ä", "the line went silent"], rows)


if __name__ == "__main__":
    CLI = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
