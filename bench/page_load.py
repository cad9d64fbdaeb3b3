"""Opens a page in headless Chromium (no network) and prints the best time to its load event.

    page_load.py PAGE RUNS"""

import sys
import tempfile
import threading
import os

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def main():
    page, runs = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    # A browser that hangs ends the bench with a message, not a wait.
    watchdog = threading.Timer(120, lambda: (print("page_load: chromium did not answer within "
                                                   "120 s; giving up", flush=True), os._exit(1)))
    watchdog.start()
    with tempfile.TemporaryDirectory() as profile:
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                  "--window-size=1300,1000", f"--user-data-dir={profile}",
                  "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9"):
            options.add_argument(a)
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        try:
            best = None
            for _ in range(runs):
                driver.get("about:blank")
                driver.get("file://" + page)
                ms = driver.execute_script(
                    "const n = performance.getEntriesByType('navigation')[0];"
                    "return n.loadEventEnd - n.startTime")
                rows = driver.execute_script("return document.querySelectorAll('#rows tr').length")
                assert rows > 0, "the table shows no rows"
                best = ms if best is None else min(best, ms)
            print(f"{best / 1000:.3f}")
        finally:
            driver.quit()
            watchdog.cancel()


main()
