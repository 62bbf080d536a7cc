"""zal-station itself with three simulated fixtures whose units arrive, some with faults, and its
live page in headless Chromium: the tiles go from waiting through sending to green or red, and
/metrics, read with Prometheus' own text parser, says what the history says.

  station_page_e2e_test.py ZAL_STATION SAMPLES_DIR
Exit 77 (skipped) when no Chromium or no prometheus_client is installed."""
import json
import os
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402

STATION = SAMPLES = None
CLASS_NAMES = {0: "none", 2: "rate-refused", 3: "not-delivered", 4: "refused", 5: "no-reply", 6: "no-end-reply"}
# Each fixture's units (seconds after the shift's start[:fault]); the silent one never asks.
UNITS = {1: ("Left", "1, 9:nak"), 2: ("Middle", "2, 6:silent"), 3: ("Right", "3:pulled@4096, 11")}
ENDED = 5


class StationWithPage(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="zal-station-page-")
        self.history = os.path.join(self.work, "history.sqlite")
        ini = ["[STATION]", "History = " + self.history, "Station = e2e", "Listen = 127.0.0.1:0"]
        for n, (name, units) in UNITS.items():
            device = os.path.join(self.work, "fixture%d.ini" % n)
            with open(device, "w") as f:
                f.write("[DEVICE]\nSerial = E2E000%d\nRequestDelay = 0.5\nLineTiming = 1\nUnits = %s\nRepeat = 1000\n"
                        "UnitsState = %s\n" % (n, units, os.path.join(self.work, "fixture%d.state" % n)))
            ini += ["[FIXTURE %d]" % n, "Name = " + name, "Device = sim:" + device,
                    "Image = " + os.path.join(SAMPLES, "sample-direct.zal")]
        config = os.path.join(self.work, "station.ini")
        with open(config, "w") as f:
            f.write("\n".join(ini) + "\n")
        env = dict(os.environ, ZAL_SIM_SHIFT_START="%.3f" % (time.time() + 2))
        self.station = subprocess.Popen([STATION, "--config", config], cwd=os.path.dirname(STATION), env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        self.base = None
        deadline = time.time() + 30
        while self.base is None and time.time() < deadline:
            line = self.station.stdout.readline()
            if not line:
                break
            m = re.match(r"live page: (http://\S+)/", line)
            if m:
                self.base = m.group(1)
        self.assertIsNotNone(self.base, "zal-station did not say where its page is")
        self.browser = devtools.Browser()

    def tearDown(self):
        self.browser.close()
        if self.station.poll() is None:
            self.station.send_signal(signal.SIGTERM)
            self.station.wait(timeout=60)
        self.station.stdout.close()

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=10) as r:
            return r.read().decode()

    def test_tiles_and_metrics_follow_the_units(self):
        b = self.browser
        b.navigate(self.base + "/")
        b.wait_for("document.querySelectorAll('.tile').length === 3 && document.body.dataset.live === '1'")
        # Every state and verdict each tile shows, as the page shows it.
        b.evaluate("""window.seen = {};
            new MutationObserver(function () {
              document.querySelectorAll('.tile').forEach(function (t) {
                var s = window.seen[t.dataset.fixture] = window.seen[t.dataset.fixture] || [];
                var now = t.dataset.state + '/' + (t.dataset.verdict || '');
                if (s[s.length - 1] !== now) s.push(now);
              });
            }).observe(document.getElementById('tiles'), {attributes: true, subtree: true});
            window.notReloaded = true;""")
        deadline = time.time() + 120
        while True:
            units = json.loads(self.get("/api/units"))
            if len([u for u in units if u["status"] != "running"]) >= ENDED:
                break
            self.assertLess(time.time(), deadline, "the units did not all end: %r" % units)
            time.sleep(0.5)
        b.wait_for("document.querySelector('.tile[data-fixture=\"1\"]').dataset.verdict === 'failed'")
        seen = b.evaluate("window.seen")
        self.assertTrue(b.evaluate("window.notReloaded === true"), "the page was reloaded")
        left = seen["1"]
        # Sending, then green, then (the second unit) red, in that order.
        order = [next((i for i, s in enumerate(left) if test(s)), None) for test in
                 (lambda s: s.startswith("sending/"), lambda s: s == "waiting-for-unit/ok", lambda s: s.endswith("/failed"))]
        self.assertNotIn(None, order, "fixture 1 showed %r" % left)
        self.assertEqual(order, sorted(order), "fixture 1 showed %r" % left)
        self.assertEqual(b.evaluate("document.querySelector('.tile[data-fixture=\"1\"] .okc b').textContent"), "1")
        self.assertEqual(b.evaluate("document.querySelector('.tile[data-fixture=\"1\"] .failc b').textContent"), "1")
        self.assertEqual(b.evaluate("document.querySelector('.tile[data-fixture=\"1\"] .yield b').textContent"), "50 %")

        # /metrics says what the history says.
        from prometheus_client.parser import text_string_to_metric_families
        metrics = {}
        buckets = None
        for family in text_string_to_metric_families(self.get("/metrics")):
            for sample in family.samples:
                if sample.name == "zal_station_units_total":
                    metrics[(sample.labels["status"], sample.labels["class"])] = int(sample.value)
                if sample.name == "zal_station_unit_duration_seconds_count":
                    buckets = int(sample.value)
        with sqlite3.connect(self.history) as db:
            rows = db.execute("SELECT status, class FROM upgrades WHERE status != 'running'").fetchall()
        history = {}
        for status, failure_class in rows:
            key = (status, CLASS_NAMES.get(failure_class, "unknown"))
            history[key] = history.get(key, 0) + 1
        self.assertEqual(metrics, history)
        self.assertEqual(buckets, len(rows))

        # The history page draws the same units.
        b.navigate(self.base + "/history")
        b.wait_for("document.querySelectorAll('svg').length >= 4")
        self.assertIn("%d units" % len(rows), b.evaluate("document.querySelector('p.note').textContent"))


class StationListen(unittest.TestCase):
    def test_a_listen_address_that_cannot_work_refuses_the_configuration(self):
        work = tempfile.mkdtemp(prefix="zal-station-listen-")
        config = os.path.join(work, "station.ini")
        with open(config, "w") as f:
            f.write("[STATION]\nHistory = off\n[FIXTURE 1]\nDevice = sim\nImage = %s\n"
                    % os.path.join(SAMPLES, "sample-direct.zal"))
        for listen in ("8080", "127.0.0.1:99999", "localhost:http"):
            run = subprocess.run([STATION, "--config", config, "--listen", listen, "--check"], capture_output=True,
                                 text=True, timeout=30)
            self.assertEqual(run.returncode, 2, listen)
            self.assertIn('Listen "%s"' % listen, run.stderr)
        run = subprocess.run([STATION, "--config", config, "--listen", "off", "--check"], capture_output=True, text=True,
                             timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    STATION, SAMPLES = sys.argv[1], sys.argv[2]
    del sys.argv[1:]
    if not devtools.find_chromium():
        print("SKIPPED: no Chromium installed (Debian: chromium); the station page's end-to-end test is left out")
        sys.exit(77)
    try:
        import prometheus_client  # noqa: F401
    except ImportError:
        print("SKIPPED: no prometheus_client (Debian: python3-prometheus-client); the station page's end-to-end test is left out")
        sys.exit(77)
    unittest.main(verbosity=2)
