#!/usr/bin/python3
"""The station's own time a board, beyond the board's run: the same simulated board recorded
by a bare `record --check` and by a running station, timed from the board's first byte being
sent (Enter to the simulator) to the verdict: record's exit, the station's "shift so far" line
(its files written and its row committed). Prints both and the difference, and the station's
time from the serial number to "power the board" (the attempt's folder and number, the port's
opening), which is its own too; goal: the two together ≤ 100 ms.

usage: station_overhead.py BUILD [BOARDS]
"""
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
boards = int(sys.argv[2]) if len(sys.argv) > 2 else 20
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
cli = os.path.join(build, "bin", "printer-bench-cli")
capture = os.path.join(root, "samples", "printer-run.dat")
profile = os.path.join(root, "samples", "printer-run.toml")
rate = "100000"  # bytes a second: a board's run of 0.6 s


def wait_for(stream, text, seen, timeout=30):
    """Reads the stream until text has appeared once more than `seen` times; returns the count."""
    buffer = b""
    end = time.monotonic() + timeout
    while buffer.count(text) <= seen:
        left = end - time.monotonic()
        if left <= 0:
            sys.exit(f"gave up waiting for {text!r}")
        ready, _, _ = select.select([stream], [], [], left)
        if ready:
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                sys.exit(f"the stream ended before {text!r}")
            buffer += chunk
    return buffer


def simulator():
    sim = subprocess.Popen([cli, "simulate", "--file", capture, "--rate", rate, "--wait-for-enter"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    device = sim.stdout.readline().decode().strip()
    return sim, device


def go(sim):
    sim.stdin.write(b"\n")
    sim.stdin.flush()


with tempfile.TemporaryDirectory() as work:
    link = os.path.join(work, "port")
    os.symlink("/dev/null", link)
    station = subprocess.Popen(
        [cli, "station", "--profile", profile, "--device", link, "--runs", os.path.join(work, "runs"),
         "--station", "bench"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    record_times, station_times, open_times = [], [], []
    for k in range(boards):
        # A bare record --check of the board.
        sim, device = simulator()
        out = os.path.join(work, f"record-{k}.dat")
        record = subprocess.Popen([cli, "record", "--device", device, "--check", profile, "-o", out,
                                   "--junit", out + ".xml"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wait_for(record.stderr, b"Ctrl+C stops", 0)
        start = time.monotonic()
        go(sim)
        record.wait()
        record_times.append(time.monotonic() - start)
        sim.kill()
        sim.wait()
        # The same board at the station.
        sim, device = simulator()
        os.symlink(device, link + ".next")
        os.replace(link + ".next", link)
        start = time.monotonic()
        station.stdin.write(f"PB-{k:04d}\n".encode())
        station.stdin.flush()
        wait_for(station.stdout, b"power the board", 0)
        open_times.append(time.monotonic() - start)
        start = time.monotonic()
        go(sim)
        wait_for(station.stdout, b"shift so far:", 0)
        station_times.append(time.monotonic() - start)
        sim.kill()
        sim.wait()
    station.stdin.write(b"\n")
    station.stdin.flush()
    station.wait()

over = [o + s - r for o, s, r in zip(open_times, station_times, record_times)]
ms = lambda x: f"{1000 * x:7.1f} ms"
print(f"station against record --check, {boards} boards of {os.path.getsize(capture)} bytes "
      f"at {rate} bytes a second (median, max)")
print(f"  record --check, first byte to verdict:      {ms(statistics.median(record_times))} "
      f"{ms(max(record_times))}")
print(f"  station, first byte to verdict and stored:  {ms(statistics.median(station_times))} "
      f"{ms(max(station_times))}")
print(f"  station, serial number to power the board:  {ms(statistics.median(open_times))} "
      f"{ms(max(open_times))}")
print(f"  the station's own time a board:             {ms(statistics.median(over))} "
      f"{ms(max(over))}   (goal: at most 100 ms)")
print("  each board's own time: " + " ".join(f"{1000 * x:.0f}" for x in over) + " ms")
