"""The live page in a real browser (headless Chromium): three simulated fixtures, units arriving.
The tiles move from waiting through sending to green or red without a reload, the counts and the
yield follow, a unit's log opens, hostile text stays text, only the page itself may press Start,
and the page comes back by itself after the station restarts.

  page_browser_test.py ZAL_PAGE_DEMO [SCREENSHOT_DIR]
Exit 77 (skipped) when no Chromium is installed."""
import http.server
import os
import socket
import subprocess
import sys
import threading
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402

DEMO = None
SHOTS = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def other_address():
    """A non-loopback address of this machine, or None."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(("192.0.2.1", 9))  # no packet is sent
            address = s.getsockname()[0]
            return None if address.startswith("127.") else address
    except OSError:
        return None


class Station:
    """zal-page-demo: the page over a board this test drives line by line."""

    def __init__(self, port, fixtures=3):
        self.process = subprocess.Popen([DEMO, "--port", str(port), "--fixtures", str(fixtures), "--hostile"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        line = self.process.stdout.readline()
        if not line.startswith("listening"):
            raise RuntimeError("zal-page-demo did not start: %r" % line)
        self.port = int(line.split()[1])

    def do(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.write("quit\n")
            self.process.stdin.flush()
            self.process.wait(timeout=20)


def post(url, headers, source=None):
    request = urllib.request.Request(url, data=b"", method="POST", headers=headers)
    try:
        return urllib.request.urlopen(request, timeout=10).status
    except urllib.error.HTTPError as e:
        return e.code


class LivePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.station = Station(cls.port)
        cls.browser = devtools.Browser()
        cls.base = "http://127.0.0.1:%d" % cls.port

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.station.stop()

    def tile(self, n, what):
        return self.browser.evaluate(
            "(function(){var t=document.querySelector('.tile[data-fixture=\"%d\"]');return t?%s:null;})()" % (n, what))

    def open_page(self):
        self.browser.navigate(self.base + "/")
        self.browser.wait_for("document.querySelectorAll('.tile').length === 3 && document.body.dataset.live === '1'",
                              what="three tiles, live")

    def test_1_tiles_follow_units_without_a_reload(self):
        b = self.browser
        self.open_page()
        b.evaluate("window.notReloaded = true")
        self.assertEqual(self.tile(1, "t.dataset.state"), "waiting-for-unit")
        self.assertEqual(self.tile(1, "t.querySelector('.state').textContent"), "waiting for a unit")

        self.station.do("start 1 aaaaaaaa-0000-4000-8000-000000000001")
        b.wait_for("document.querySelector('.tile[data-fixture=\"1\"]').dataset.state === 'connecting'")
        self.station.do("send 1 4300 10000 10400 8")
        b.wait_for("document.querySelector('.tile[data-fixture=\"1\"] .state').textContent === "
                   "'sending 43 % at 10.4 kB/s, about 8 s left'", what="sending 43 %")
        self.station.do("log 1 the device said hello")
        self.station.do("end 1 ok 0 11.2")
        b.wait_for("document.querySelector('.tile[data-fixture=\"1\"]').dataset.verdict === 'ok'", what="green")
        self.assertEqual(self.tile(1, "getComputedStyle(t.querySelector('.verdict')).backgroundColor"), "rgb(11, 122, 42)")
        self.assertEqual(self.tile(1, "t.querySelector('.verdict .word').textContent"), "OK")

        self.station.do("start 2 aaaaaaaa-0000-4000-8000-000000000002")
        self.station.do("send 2 100 1000 500 2")
        self.station.do("end 2 failed 4 20.1")
        b.wait_for("document.querySelector('.tile[data-fixture=\"2\"]').dataset.verdict === 'failed'", what="red")
        self.assertEqual(self.tile(2, "getComputedStyle(t.querySelector('.verdict')).backgroundColor"), "rgb(192, 22, 29)")
        self.assertIn("refused", self.tile(2, "t.querySelector('.verdict small').textContent"))

        # A second unit on fixture 1: the counts and the yield follow.
        self.station.do("start 1 aaaaaaaa-0000-4000-8000-000000000003")
        self.station.do("end 1 failed 5 3.0")
        b.wait_for("document.querySelector('.tile[data-fixture=\"1\"] .failc b').textContent === '1'")
        self.assertEqual(self.tile(1, "t.querySelector('.okc b').textContent"), "1")
        self.assertEqual(self.tile(1, "t.querySelector('.yield b').textContent"), "50 %")
        self.assertEqual(self.tile(2, "t.querySelector('.yield b').textContent"), "0 %")
        self.assertEqual(b.evaluate("document.querySelectorAll('#units tbody tr').length"), 3)
        self.assertEqual(b.evaluate("document.querySelector('#units tbody tr').dataset.unit"),
                         "aaaaaaaa-0000-4000-8000-000000000003")
        self.assertTrue(b.evaluate("window.notReloaded === true"), "the page was reloaded")
        if SHOTS:
            b.screenshot(os.path.join(SHOTS, "live-1366x768.png"))

    def test_2_a_units_log_opens(self):
        b = self.browser
        self.open_page()
        b.evaluate("document.querySelector('#units tr[data-unit=\"aaaaaaaa-0000-4000-8000-000000000001\"] a.log').click()")
        b.wait_for("location.pathname.indexOf('/units/') === 0 && document.querySelector('pre.log') !== null")
        self.assertIn("the device said hello", b.evaluate("document.querySelector('pre.log').textContent"))

    def test_3_hostile_text_stays_text(self):
        b = self.browser
        self.open_page()
        self.assertEqual(self.tile(3, "t.querySelector('.name').textContent"), '<b id="hostile-name">bold</b>')
        self.assertIn("<img src=x onerror=", self.tile(3, "t.querySelector('.meta').textContent"))
        self.station.do("start 3 aaaaaaaa-0000-4000-8000-000000000004")
        self.station.do("log 3 <script>window.pwned=1</script>")
        self.station.do("end 3 failed 4 1.0 <img src=x onerror=\"window.pwned=2\">")
        b.wait_for("document.querySelector('.tile[data-fixture=\"3\"]').dataset.verdict === 'failed'")
        time.sleep(0.5)
        self.assertIn('<img src=x onerror="window.pwned=2">', self.tile(3, "t.querySelector('.verdict small').textContent"))
        self.assertIsNone(b.evaluate("document.getElementById('hostile-name')"))
        self.assertEqual(b.evaluate("document.querySelectorAll('img').length"), 0)
        self.assertIsNone(b.evaluate("window.pwned === undefined ? null : window.pwned"))
        self.assertNotEqual(b.evaluate("document.title"), "pwned")
        b.navigate(self.base + "/units/aaaaaaaa-0000-4000-8000-000000000004")
        b.wait_for("document.querySelector('pre.log') !== null")
        self.assertIn("<script>window.pwned=1</script>", b.evaluate("document.querySelector('pre.log').textContent"))
        self.assertEqual(b.evaluate("document.scripts.length"), 0)
        self.assertIsNone(b.evaluate("window.pwned === undefined ? null : window.pwned"))

    def test_4_only_the_page_itself_presses_start(self):
        b = self.browser
        self.open_page()
        self.station.do("wait-start 2")
        b.wait_for("!document.querySelector('.tile[data-fixture=\"2\"] button.start').hidden", what="a Start button")
        start = self.base + "/api/fixtures/2/start"
        host = "127.0.0.1:%d" % self.port
        token = b.evaluate("document.querySelector('meta[name=\"station-token\"]').content")
        self.assertEqual(len(token), 64)
        self.assertEqual(post(start, {"Host": host, "Origin": "http://evil.example", "X-Station-Token": token}), 403)
        self.assertEqual(post(start, {"Host": host, "Origin": "http://" + host}), 403)
        other = other_address()
        if other:
            self.assertEqual(post("http://%s:%d/api/fixtures/2/start" % (other, self.port),
                                  {"Host": host, "Origin": "http://" + host, "X-Station-Token": token}), 403)
        else:
            print("no address but loopback: the foreign-address case is left out", file=sys.stderr)
        self.assertEqual(self.station.do("took 2"), "no")

        # Another web site open in the station's browser tries the same.
        class Foreign(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = ("<script>fetch('%s', {method: 'POST', mode: 'no-cors', body: ''})"
                        ".then(function(){document.title='sent'}, function(){document.title='sent'});</script>" % start)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(body.encode())

            def log_message(self, *args):
                pass

        # Threads of their own: a browser's idle speculative connection must not hold the server.
        foreign = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Foreign)
        foreign.daemon_threads = True
        threading.Thread(target=foreign.serve_forever, daemon=True).start()
        try:
            b.navigate("http://localhost:%d/" % foreign.server_address[1])
            b.wait_for("document.title === 'sent'", what="the foreign page's request")
            time.sleep(0.3)
            self.assertEqual(self.station.do("took 2"), "no")
        finally:
            foreign.shutdown()
            foreign.server_close()

        self.open_page()
        b.wait_for("!document.querySelector('.tile[data-fixture=\"2\"] button.start').hidden")
        b.evaluate("document.querySelector('.tile[data-fixture=\"2\"] button.start').click()")
        deadline = time.time() + 10
        while self.station.do("took 2") != "yes":
            self.assertLess(time.time(), deadline, "the page's Start never reached the fixture")
            time.sleep(0.1)

    def test_5_the_page_comes_back_after_the_station_restarts(self):
        b = self.browser
        self.open_page()
        instance = b.evaluate("document.querySelector('meta[name=\"station-instance\"]').content")
        LivePage.station.stop()
        b.wait_for("document.body.dataset.live === '0'", what="the page noticing the station is gone")
        LivePage.station = Station(self.port)
        b.wait_for("document.body.dataset.live === '1' && document.querySelector('meta[name=\"station-instance\"]')"
                   ".content !== '%s'" % instance, timeout=20, what="the page back with the new station")
        b.wait_for("document.querySelectorAll('.tile').length === 3")
        # The new station's token came with the page: Start works again.
        self.station.do("wait-start 1")
        b.wait_for("!document.querySelector('.tile[data-fixture=\"1\"] button.start').hidden")
        b.evaluate("document.querySelector('.tile[data-fixture=\"1\"] button.start').click()")
        deadline = time.time() + 10
        while self.station.do("took 1") != "yes":
            self.assertLess(time.time(), deadline, "Start after the restart never reached the fixture")
            time.sleep(0.1)


class DoubleScale(unittest.TestCase):
    def test_the_page_at_200_percent(self):
        station = Station(free_port(), fixtures=8)
        browser = devtools.Browser()
        try:
            # 1366x768 at 200 %: a CSS viewport of half the width and height, two pixels per CSS pixel.
            browser.call("Emulation.setDeviceMetricsOverride", width=683, height=384, deviceScaleFactor=2, mobile=False)
            browser.navigate("http://127.0.0.1:%d/" % station.port)
            browser.wait_for("document.querySelectorAll('.tile').length === 8")
            station.do("start 1 bbbbbbbb-0000-4000-8000-000000000001")
            station.do("end 1 failed 4 12.0")
            browser.wait_for("document.querySelector('.tile[data-fixture=\"1\"]').dataset.verdict === 'failed'")
            # Nothing spills sideways: the page scrolls only down.
            self.assertLessEqual(browser.evaluate("document.documentElement.scrollWidth"),
                                 browser.evaluate("window.innerWidth"))
            if SHOTS:
                browser.screenshot(os.path.join(SHOTS, "live-1366x768-200percent.png"))
        finally:
            browser.close()
            station.stop()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    DEMO = sys.argv[1]
    SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
    del sys.argv[1:]
    if not devtools.find_chromium():
        print("SKIPPED: no Chromium installed (Debian: chromium); the page's browser tests are left out")
        sys.exit(77)
    unittest.main(verbosity=2)
