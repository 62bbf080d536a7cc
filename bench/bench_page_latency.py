"""How soon the live page shows a unit's verdict: 8 fixtures busy (progress many times a second),
two browsers on the page, one of them stalled (asks for the event stream and never reads it).
Each verdict's time from the board's change to the tile showing it, in a real (headless)
Chromium. Target: every change within 1 s.

  bench_page_latency.py ZAL_PAGE_DEMO [UNITS]"""
import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "station_page", "browser"))
import devtools  # noqa: E402


def main():
    demo = sys.argv[1]
    units = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    station = subprocess.Popen([demo, "--fixtures", "8"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                               bufsize=1)
    port = int(station.stdout.readline().split()[1])
    lock = threading.Lock()

    def do(line):
        with lock:
            station.stdin.write(line + "\n")
            station.stdin.flush()
            return station.stdout.readline()

    # The stalled browser: a stream asked for and never read.
    stalled = socket.socket()
    stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    stalled.connect(("127.0.0.1", port))
    stalled.sendall(("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port).encode())

    browser = devtools.Browser()
    browser.navigate("http://127.0.0.1:%d/" % port)
    browser.wait_for("document.querySelectorAll('.tile').length === 8 && document.body.dataset.live === '1'")
    browser.evaluate("""window.arrivals = {};
        new MutationObserver(function () {
          document.querySelectorAll('.tile .verdict').forEach(function (v) {
            var id = v.dataset.unit;
            if (id && !(id in window.arrivals)) window.arrivals[id] = Date.now();
          });
        }).observe(document.getElementById('tiles'), {attributes: true, subtree: true, childList: true});""")

    busy = True

    def progress():
        sent = 0
        while busy:
            for n in range(2, 9):
                do("send %d %d 1000000 11000 %d" % (n, sent % 1000000, 60))
            sent += 1100
            time.sleep(0.02)

    for n in range(2, 9):
        do("start %d 00000000-0000-4000-8000-%012d" % (n, n))
    feeder = threading.Thread(target=progress)
    feeder.start()
    time.sleep(1)

    events = {}
    for i in range(units):
        unit = "11111111-0000-4000-8000-%012d" % i
        do("start 1 " + unit)
        do("send 1 5000 10000 11000 1")
        time.sleep(0.2)
        events[unit] = time.time()
        do("end 1 %s 0 1.5" % ("ok" if i % 3 else "failed"))
        time.sleep(0.3)
    time.sleep(1.5)
    arrivals = browser.evaluate("window.arrivals")
    busy = False
    feeder.join()
    browser.close()
    stalled.close()
    station.stdin.write("quit\n")
    station.stdin.flush()
    station.wait(timeout=30)

    delays = sorted((arrivals[u] / 1000.0 - t) if u in arrivals else float("inf") for u, t in events.items())
    worst = delays[-1]
    median = delays[len(delays) // 2]
    print("  %d verdicts, 8 fixtures busy, 2 browsers (1 stalled): median %.0f ms, worst %s   target <= 1000 ms   %s"
          % (len(delays), median * 1000, "never" if worst == float("inf") else "%.0f ms" % (worst * 1000),
             "met" if worst <= 1.0 else "MISSED"))
    return 0 if worst <= 1.0 else 1


if __name__ == "__main__":
    sys.exit(main())
