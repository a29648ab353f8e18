#!/usr/bin/env python3
"""The web view in a real browser.

history-console records a few days of calls and chats into a temporary history; history-web is
started on it, and Debian's chromium, headless, is driven through chromium-driver by selenium as a
user would use the page: the recorded calls are shown, a call recorded while the page is open
appears without a reload and the missed-call badge counts it, marking it read lowers the badge,
delete and restore move it, a hostile contact name shows as text. Requests that lack the token,
name another host or come from another origin are refused. The same run saves a screenshot. A
view of the file opened read-only shows it and refuses changes.

Exit status 77 (skipped, for ctest) when chromium, its driver or selenium is missing.
"""
import argparse
import datetime
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

SKIPPED = 77
HOSTILE_NAME = "<img src=x onerror=alert(1)>"
HOSTILE_NUMBER = "+1 202 555 0177"

try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException, StaleElementReferenceException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError as missing:  # pragma: no cover - the skip path
    webdriver = None
    SELENIUM_MISSING = str(missing)

ARGS = None


def browser_programs():
    """Chromium and its driver: from CHS_CHROMIUM / CHS_CHROMEDRIVER, else from PATH."""
    chromium = os.environ.get("CHS_CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")
    driver = os.environ.get("CHS_CHROMEDRIVER") or shutil.which("chromedriver")
    return chromium, driver


def moment(days_ago, hour, minute):
    """A local moment `days_ago` days back, as ISO 8601 with its offset (what `call --at` reads)."""
    day = datetime.date.today() - datetime.timedelta(days=days_ago)
    local = datetime.datetime(day.year, day.month, day.day, hour, minute).astimezone()
    return local.isoformat(timespec="minutes")


def write_profile(directory):
    with open(ARGS.profile_source, encoding="utf-8") as source:
        profile = json.load(source)
    profile["contacts"].append({"jid": "mallory@example.com", "name": HOSTILE_NAME, "numbers": [HOSTILE_NUMBER]})
    path = os.path.join(directory, "profile.json")
    with open(path, "w", encoding="utf-8") as target:
        json.dump(profile, target)
    return path


# A few days of a call log, oldest first: ids 1 to 7 are calls, chats follow.
RECORDED = [
    f'call placed bob@example.com --duration 4:10 --at "{moment(3, 9, 5)}"',
    f'call received "+44 20 7946 0958" --duration 23:41 --at "{moment(2, 14, 20)}"',
    f'call missed 555-0100 --at "{moment(1, 9, 12)}"',
    f'call missed 555-0100 --at "{moment(1, 9, 15)}"',
    f'call received "(202) 555-0142" --video --duration 12:34 --at "{moment(1, 16, 40)}"',
    f'call placed sip:carol@pbx.example.com --duration 1:35 --at "{moment(0, 8, 30)}"',
    f'call received "+1 415 555 0199" --duration 0:42 --at "{moment(0, 10, 5)}"',
    f'chat carol@example.com --at "{moment(1, 11, 0)}"',
    f'chat dave@example.com bob@example.com --at "{moment(0, 9, 45)}"',
]
UNREAD_MISSED_RECORDED = 2


def record_with_console(profile, data_dir, lines):
    script = "\n".join(lines) + "\n"
    done = subprocess.run([ARGS.console, "--profile", profile, "--data-dir", data_dir, "--bail", "-"],
                          input=script, capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"history-console failed ({done.returncode}): {done.stdout}\n{done.stderr}")


class WebHost:
    """history-web as a user starts it; reads the one line it prints."""

    def __init__(self, arguments):
        self.process = subprocess.Popen([ARGS.web, *arguments], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)
        line = self.process.stdout.readline().strip()
        prefix = "history-web: "
        if not line.startswith(prefix):
            self.process.kill()
            raise AssertionError(f"unexpected first line {line!r}: {self.process.stderr.read()}")
        self.address = line[len(prefix):]
        parsed = urllib.parse.urlsplit(self.address)
        self.host = parsed.netloc
        self.port = parsed.port
        self.token = urllib.parse.parse_qs(parsed.query)["token"][0]

    def request(self, method, path, body=None, headers=None, host=None, cookie=True, origin=True):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        sent = {"Host": host or self.host}
        if cookie:
            sent["Cookie"] = f"history-web-{self.port}={self.token}"
        if origin and method == "POST":
            sent["Origin"] = f"http://{self.host}"
        if body is not None:
            sent["Content-Type"] = "application/json"
        sent.update(headers or {})
        connection.request(method, path, body=None if body is None else json.dumps(body), headers=sent)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, data

    def record_call(self, **call):
        status, data = self.request("POST", "/api/call", call)
        if status != 200:
            raise AssertionError(f"recording refused: {status} {data!r}")

    def stop(self):
        """SIGTERM, as a service manager stops it; gives the exit status and what it logged."""
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            status = "still running 30 s after SIGTERM"
        return status, self.process.stderr.read()


def start_browser(profile_dir):
    chromium, driver = browser_programs()
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile_dir}",
                 "--window-size=1280,860"):
        options.add_argument(flag)
    # Chromium's sandbox cannot run as root; as any other user it stays on.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(executable_path=driver), options=options)


class WebViewInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="history-web-test-")
        cls.data_dir = os.path.join(cls.work.name, "data")
        cls.profile = write_profile(cls.work.name)
        record_with_console(cls.profile, cls.data_dir, RECORDED)
        cls.host = WebHost(["--profile", cls.profile, "--data-dir", cls.data_dir, "--allow-recording"])
        cls.browser = start_browser(os.path.join(cls.work.name, "chromium"))
        cls.browser.get(cls.host.address)
        cls.wait_for(lambda: len(cls.rows()) == 7, "the recorded calls")
        # Set once: a reload of the page would drop it.
        cls.browser.execute_script("window.notReloaded = true;")

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        status, log = cls.host.stop()
        cls.work.cleanup()
        if status != 0 or "Sanitizer" in log or "runtime error" in log:
            raise AssertionError(f"history-web ended with {status}: {log}")

    @classmethod
    def wait_for(cls, condition, what, timeout=15):
        # A change that arrives meanwhile draws the rows anew: an element found before it is stale.
        WebDriverWait(cls.browser, timeout, ignored_exceptions=(StaleElementReferenceException,)).until(
            lambda _: condition(), f"waiting for {what}")

    @classmethod
    def rows(cls):
        return cls.browser.find_elements(By.CSS_SELECTOR, "#rows tr")

    def text(self, item_id, cell):
        """The text of a cell of the row, read in one step of the page."""
        return self.browser.execute_script(
            "const row = document.querySelector(`#rows tr[data-id=\"${arguments[0]}\"]`);"
            "return row ? row.querySelector(arguments[1]).textContent : null;", item_id, cell)

    def row_classes(self, item_id):
        return self.browser.execute_script(
            "return document.querySelector(`#rows tr[data-id=\"${arguments[0]}\"]`).className;", item_id)

    def click(self, selector):
        """Clicks what the selector finds, again if the rows were drawn anew in between."""
        self.wait_for(lambda: self.browser.find_element(By.CSS_SELECTOR, selector).click() or True,
                      f"a click on {selector}")

    def click_in_row(self, item_id, selector):
        self.click(f'#rows tr[data-id="{item_id}"] {selector}')

    def shown_ids(self):
        return self.browser.execute_script(
            "return [...document.querySelectorAll('#rows tr')].map((row) => Number(row.dataset.id));")

    def badge(self):
        return int(self.browser.execute_script("return document.getElementById('badge').textContent;"))

    def tab(self, name):
        self.browser.find_element(By.ID, f"tab-{name}").click()

    def newest_call_id(self):
        status, data = self.host.request("GET", "/api/lists")
        self.assertEqual(status, 200)
        return max(item["id"] for item in json.loads(data)["calls"])

    def test_1_shows_the_recorded_calls_newest_first_with_matched_names(self):
        self.tab("calls")
        self.assertEqual(self.shown_ids(), [7, 6, 5, 4, 3, 2, 1])
        self.assertEqual(self.badge(), UNREAD_MISSED_RECORDED)
        self.assertIn("missed", self.row_classes(4))
        self.assertEqual(self.text(4, ".name"), "Bob Fischer")
        self.assertEqual(self.text(4, "td.number"), "555-0100")
        self.assertEqual(self.text(5, "td.duration"), "12:34")
        # A number no contact has shows as the number.
        self.assertEqual(self.text(7, ".name"), "+1 415 555 0199")
        self.tab("chats")
        self.wait_for(lambda: len(self.rows()) == 2, "the chats")
        self.tab("calls")

    def test_2_a_call_recorded_while_open_appears_and_read_delete_undelete_move_it(self):
        self.tab("calls")
        before = self.badge()
        self.host.record_call(kind="missed", party="+44 20 7946 0958", time=int(time.time()) - 60)
        self.wait_for(lambda: len(self.rows()) == 8, "the new call")
        new_id = self.newest_call_id()
        self.assertEqual(self.shown_ids()[0], new_id)
        self.assertEqual(self.text(new_id, ".name"), "Dave Okafor")
        self.wait_for(lambda: self.badge() == before + 1, "the badge to count it")
        self.assertTrue(self.browser.execute_script("return window.notReloaded === true;"))

        self.click_in_row(new_id, 'button[data-change="read"]')
        self.wait_for(lambda: self.badge() == before, "the badge to drop")
        self.assertNotIn("unread", self.row_classes(new_id))

        # Delete through the selection: the row leaves the calls and shows under Deleted.
        self.click_in_row(new_id, "input[data-select]")
        self.click("#act-delete")
        self.wait_for(lambda: new_id not in self.shown_ids(), "the deleted call to leave the calls")
        self.tab("deleted")
        self.wait_for(lambda: self.shown_ids() == [new_id], "the deleted call under Deleted")
        self.click_in_row(new_id, 'button[data-change="undelete"]')
        self.wait_for(lambda: self.shown_ids() == [], "the restored call to leave Deleted")
        self.tab("calls")
        self.wait_for(lambda: self.shown_ids()[0] == new_id, "the restored call back in the calls")
        self.assertTrue(self.browser.execute_script("return window.notReloaded === true;"))

    def test_3_find_and_filters(self):
        self.tab("calls")
        find = self.browser.find_element(By.ID, "find")
        find.send_keys("+1 202 555 0100")
        self.wait_for(lambda: self.shown_ids() == [4, 3, 1], "the calls with Bob's number in another form")
        find.clear()
        find.send_keys("carol")
        self.wait_for(lambda: self.shown_ids() == [6, 5], "Carol's calls by name")
        find.clear()
        self.browser.find_element(By.ID, "filter-missed").click()
        self.browser.find_element(By.ID, "filter-unread").click()
        self.wait_for(lambda: set(self.shown_ids()) >= {4, 3} and all(
            "missed" in row.get_attribute("class") for row in self.rows()), "the unread missed calls")
        self.browser.find_element(By.ID, "filter-missed").click()
        self.browser.find_element(By.ID, "filter-unread").click()
        # Since today: only today's calls (and the one the test before recorded).
        today = datetime.date.today()
        self.browser.execute_script(
            "const since = document.getElementById('filter-since');"
            "since.value = arguments[0]; since.dispatchEvent(new Event('input'));", today.isoformat())
        self.wait_for(lambda: {7, 6} <= set(self.shown_ids()) and not {5, 4, 3, 2, 1} & set(self.shown_ids()),
                      "today's calls")
        self.browser.execute_script(
            "const since = document.getElementById('filter-since');"
            "since.value = ''; since.dispatchEvent(new Event('input'));")
        self.wait_for(lambda: len(self.rows()) >= 7, "every call again")

    def test_4_screenshot(self):
        self.tab("calls")
        self.click_in_row(4, "input[data-select]")
        self.click_in_row(3, "input[data-select]")
        self.browser.save_screenshot(ARGS.screenshot)
        self.browser.find_element(By.ID, "select-all").click()
        self.browser.find_element(By.ID, "select-all").click()

    def test_5_a_hostile_name_shows_as_text(self):
        self.tab("calls")
        self.host.record_call(kind="missed", party="555-0177", time=int(time.time()) - 30)
        self.wait_for(lambda: HOSTILE_NAME in self.browser.execute_script(
            "return [...document.querySelectorAll('#rows .name')].map((name) => name.textContent);"),
            "the hostile name as text")
        self.assertEqual(self.browser.execute_script("return document.querySelectorAll('main img').length;"), 0)
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text
        # The page's own script and style load under the policy: nothing was refused.
        refused = [entry["message"] for entry in self.browser.get_log("browser")
                   if "Content Security Policy" in entry["message"]]
        self.assertEqual(refused, [])

    def test_6_purge_asks_twice_then_removes_the_call(self):
        self.tab("calls")
        victim = self.newest_call_id()
        self.click_in_row(victim, "input[data-select]")
        self.click("#act-purge")
        self.assertIn(victim, self.shown_ids())
        self.click("#act-purge")
        self.wait_for(lambda: victim not in self.shown_ids(), "the purged call to go")
        self.tab("deleted")
        self.assertNotIn(victim, self.shown_ids())
        self.tab("calls")

    def test_7_requests_that_may_not_be_served_are_refused(self):
        cases = [
            # (what, method, path, keyword arguments, expected status)
            ("no token", "GET", "/api/lists", {"cookie": False}, 401),
            ("no token for the page", "GET", "/", {"cookie": False}, 401),
            ("a wrong token", "GET", "/api/lists", {"cookie": False, "headers": {
                "Cookie": f"history-web-{self.host.port}={'0' * 32}"}}, 401),
            ("a wrong token in the query", "GET", "/?token=" + "0" * 32, {"cookie": False}, 401),
            ("a foreign Host (DNS rebinding)", "GET", "/api/lists", {"host": f"rebind.example:{self.host.port}"}, 403),
            ("localhost is not the printed address", "GET", "/api/lists", {"host": f"localhost:{self.host.port}"}, 403),
            ("a POST from a foreign Origin", "POST", "/api/read", {"body": {"ids": [1]}, "origin": False,
                                                                    "headers": {"Origin": "http://evil.example"}}, 403),
            ("a POST without Origin", "POST", "/api/delete", {"body": {"ids": [1]}, "origin": False}, 403),
            ("a change by GET", "GET", "/api/delete?ids=1", {}, 405),
            ("a body that is no id list", "POST", "/api/read", {"body": {"ids": ["1"]}}, 400),
        ]
        for what, method, path, arguments, expected in cases:
            with self.subTest(what):
                status, _ = self.host.request(method, path, **arguments)
                self.assertEqual(status, expected)
        # None of the refused changes reached the history.
        status, data = self.host.request("GET", "/api/lists")
        self.assertEqual(status, 200)
        first = next(item for item in json.loads(data)["calls"] if item["id"] == 1)
        self.assertFalse(first["deleted"])
        # The first load moves the token into a cookie the page's script cannot read.
        status, _ = self.host.request("GET", "/?token=" + self.host.token, cookie=False)
        self.assertEqual(status, 303)
        self.assertEqual(self.browser.execute_script("return document.cookie;"), "")


class ReadOnlyView(unittest.TestCase):
    """history-web --file shows a history without the plug-in and refuses every change."""

    def test_shows_the_file_and_refuses_changes(self):
        with tempfile.TemporaryDirectory(prefix="history-web-test-") as work:
            data_dir = os.path.join(work, "data")
            profile = write_profile(work)
            record_with_console(profile, data_dir, RECORDED)
            history = os.path.join(data_dir, "history", "alice%40example%2Ecom.sqlite")
            before = os.stat(history)
            host = WebHost(["--file", history])
            try:
                status, data = host.request("GET", "/api/lists")
                self.assertEqual(status, 200)
                lists = json.loads(data)
                self.assertEqual(lists["mode"], "read-only")
                self.assertEqual(sorted(item["id"] for item in lists["calls"]), [1, 2, 3, 4, 5, 6, 7])
                self.assertEqual(len(lists["chats"]), 2)
                status, data = host.request("POST", "/api/delete", {"ids": [1]})
                self.assertEqual((status, json.loads(data)["ok"]), (409, False))
                status, _ = host.request("POST", "/api/call", {"party": "555-0100", "time": 1714640100})
                self.assertEqual(status, 403)
            finally:
                status, log = host.stop()
            self.assertEqual(status, 0, log)
            after = os.stat(history)
            self.assertEqual((after.st_mtime_ns, after.st_size), (before.st_mtime_ns, before.st_size))


class CallsFromAnotherProcess(unittest.TestCase):
    """A console in another process records into the same history while the page is open."""

    # The plug-in hears of changes that other processes make to its store (the store's watch of
    # its file); set to False to skip this check on a build without it.
    OTHER_PROCESS_CHANGES_REACH_THE_PLUGIN = True

    def test_a_call_another_process_records_appears(self):
        if not self.OTHER_PROCESS_CHANGES_REACH_THE_PLUGIN:
            self.skipTest("the plug-in does not yet hear of changes that another process makes to its store")
        with tempfile.TemporaryDirectory(prefix="history-web-test-") as work:
            data_dir = os.path.join(work, "data")
            profile = write_profile(work)
            record_with_console(profile, data_dir, RECORDED[:2])
            host = WebHost(["--profile", profile, "--data-dir", data_dir, "--allow-recording"])
            browser = start_browser(os.path.join(work, "chromium"))
            try:
                browser.get(host.address)
                WebDriverWait(browser, 15).until(lambda b: len(b.find_elements(By.CSS_SELECTOR, "#rows tr")) == 2)
                record_with_console(profile, data_dir, [f'call missed 555-0100 --at "{moment(0, 7, 0)}"'])
                WebDriverWait(browser, 15).until(lambda b: len(b.find_elements(By.CSS_SELECTOR, "#rows tr")) == 3)
                self.assertEqual(browser.find_element(By.ID, "badge").text, "1")
            finally:
                browser.quit()
                host.stop()


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--web", required=True)
    parser.add_argument("--console", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--profile-source",
                        default=os.path.join(os.path.dirname(__file__), "..", "..", "examples", "profile.json"))
    parser.add_argument("--other-process", action="store_true",
                        help="run the check of calls recorded by another process")
    ARGS, rest = parser.parse_known_args()
    if webdriver is None:
        print(f"skipped: python3-selenium is not installed ({SELENIUM_MISSING})")
        return SKIPPED
    chromium, driver = browser_programs()
    if not chromium or not driver:
        print("skipped: chromium or chromedriver not found (install chromium and chromium-driver, "
              "or set CHS_CHROMIUM and CHS_CHROMEDRIVER)")
        return SKIPPED
    loader = unittest.defaultTestLoader
    if ARGS.other_process:
        suite = loader.loadTestsFromTestCase(CallsFromAnotherProcess)
    else:
        suite = unittest.TestSuite([loader.loadTestsFromTestCase(WebViewInBrowser),
                                    loader.loadTestsFromTestCase(ReadOnlyView)])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.skipped and result.testsRun == len(result.skipped):
        for _, reason in result.skipped:
            print(f"skipped: {reason}")
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
