#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# camhost report's page of a batch of five lots, rendered by headless chromium on a desk, a phone, paper and without scripts.
"""Usage: report_page_test.py CAMHOST AXE_FOLDER [EMULATOR...]

Makes a batch of five lots with camhost image new (one lot at 0 %, inputs
with two reasons, a retest, a few extreme values, names that could look
alike), judges it with inspect --json, writes its page with camhost report
and renders the page in headless chromium with no network, driven over its
DevTools pipe: at a desk's width, at a 390 px phone's, in print media at the
width of A4 paper, and with scripts off. It checks that no value lies outside
its chart's axes, that nothing is wider than the phone or the paper, that each
chart's figures stand as a table without scripts, that axe-core finds no
serious or critical violation, and that the figures read off the page (the
lot table, the reasons' order and shares, the yields) equal a count made here
from the records themselves.

axe-core comes from npm (tests/camhost/axe/package.json and its lock file),
installed into AXE_FOLDER by npm ci when it is not there yet; CAMHOST_AXE names
an axe.min.js instead. Where there is no npm, the test checks the serious and
critical rules that this page could break itself, and says so. Exits 77 (skipped) when no browser can be found:
CAMHOST_CHROMIUM names one, else chromium on PATH.
"""
import fcntl
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))
# The reasons in their fixed order: ties of the Pareto keep it.
REASONS = ['not-judged', 'not-an-otp-image', 'rejected', 'undecided', 'untested-module-id', 'blank', 'serial-not-programmed',
           'repeated-serial']
PHONE = 390
PAPER = 703  # A4's 210 mm less 12 mm margins each side, at 96 px an inch


def run(command, **kwargs):
    return subprocess.run(command, check=False, capture_output=True, **kwargs)


def make_batch(camhost, folder):
    """Five lots; returns the records of inspect --json and its end line."""
    def image(name, *args):
        path = os.path.join(folder, os.fsdecode(name) if isinstance(name, bytes) else name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        made = run(camhost + ['image', 'new', '-o', path] + list(args))
        assert made.returncode == 0, made.stderr
        return path

    def good(name, serial, spread=0):
        image(name, '--sn', serial, '--awb', f'{1040 + 3 * spread},1024,{880 - 2 * spread}',
              '--codes', f'{400 + spread},{544 + 2 * spread},{680 - spread},{816 + spread},{952 + 3 * spread}')

    def off_by(name, serial, delta):
        """A dump whose stored checksum is off by delta (its low byte moved)."""
        path = image(name, '--sn', serial)
        with open(path, 'r+b') as dump:
            dump.seek(16380)
            low = dump.read(1)[0]
            dump.seek(16380)
            dump.write(bytes([(low + delta) % 256]))

    for i in range(12):  # lot-a: good but for one file that cannot be read
        good(f'lot-a/m{i}.bin', f'A-{i:04d}', (i * 7) % 11 - 5)
    # A copy of a good dump under another name: the same module, read twice, counted once in the spread.
    shutil.copyfile(os.path.join(folder, 'lot-a/m0.bin'), os.path.join(folder, 'lot-a/m0-copy.bin'))
    for i in range(10):  # lot-b: good, two with extreme codes, one off by -1
        good(f'lot-b/m{i}.bin', f'B-{i:04d}', (i * 5) % 9 - 4)
    image('lot-b/extreme-low.bin', '--sn', 'B-LOW', '--awb', '1040,1024,880', '--codes', '1,2,3,4,5')
    image('lot-b/extreme-high.bin', '--sn', 'B-HIGH', '--awb', '1040,1024,880',
          '--codes', '65535,65535,65535,65535,65535')
    off_by('lot-b/off-minus-one.bin', 'B-M1', -1)
    for i in range(4):  # lot-c: 0 %, every dump with a bad checksum
        off_by(f'lot-c/bad{i}.bin', f'C-{i:04d}', 1 + i % 2)
    for i in range(6):  # lot-d: a bad read then its good retest, a repeat with two reasons, a blank
        good(f'lot-d/m{i}.bin', f'D-{i:04d}', i - 3)
    off_by('lot-d/z-retest-first.bin', 'D-RETEST', 1)
    good('lot-d/z-retest-second.bin', 'D-RETEST')
    image('lot-d/blank.bin', '--fill', '0xff', '--module-id', '0xff', '--vendor-id', '0xff', '--sn-hex', 'ff' * 30)
    # lot-e: names that a careless page shows alike, and markup
    good(b'lot-e/caf\xe9.bin', 'E-0001')
    good('lot-e/caf\ufffd.bin', 'E-0002')
    off_by('lot-e/a\nb.bin', 'E-0003', 1)
    off_by('lot-e/a\\nb.bin', 'E-0004', 1)
    off_by('lot-e/<img src=x onerror=alert(1)>.bin', 'A-0001', 1)  # also repeats lot-a's serial
    image('lot-e/no-serial.bin', '--module-id', '0x41', '--sn-hex', '00' * 30)  # two reasons
    long_serial = '%030x' % 0xfedcba9876543210fedcba98765432  # 30 hex digits of an unprintable-looking serial
    image('lot-e/long-serial.bin', '--sn-hex', long_serial + long_serial, '--bad-checksum')
    judged = run(camhost + ['inspect', '--json', '--no-log', '-j', '2',
                            'lot-a', 'lot-b', 'lot-c', 'lot-d', 'lot-e', 'lot-a/missing.bin'], cwd=folder)
    assert judged.returncode == 3, judged.stderr  # the missing file: a station fault
    lines = judged.stdout.decode().splitlines()
    assert json.loads(lines[-1])['batchEnd']['complete'], lines[-1]  # the end line, after every record
    return [json.loads(line) for line in lines[:-1]], lines[-1]


class Browser:
    """Headless chromium driven over its DevTools pipe (file descriptors 3 and 4): no port, no network."""

    def __init__(self, chromium, work):
        to_browser, self._out = os.pipe()
        self._in, from_browser = os.pipe()

        def pipes():
            os.dup2(fcntl.fcntl(to_browser, fcntl.F_DUPFD, 10), 3)
            os.dup2(fcntl.fcntl(from_browser, fcntl.F_DUPFD, 10), 4)

        command = [chromium, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--hide-scrollbars',
                   '--disable-background-networking', '--disable-component-update', '--disable-sync',
                   '--disable-dev-shm-usage', '--host-resolver-rules=MAP * ~NOTFOUND', '--proxy-server=127.0.0.1:9',
                   '--remote-debugging-pipe', f'--user-data-dir={tempfile.mkdtemp(dir=work)}', 'about:blank']
        if os.geteuid() == 0:
            command.append('--no-sandbox')
        self._process = subprocess.Popen(command, close_fds=False, preexec_fn=pipes, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser)
        os.close(from_browser)
        self._buffer, self._id, self.events, self.targets = b'', 0, [], []

    def close(self):
        """Ends the browser and waits for it, so that none of its processes still writes its profile."""
        try:
            self.send('Browser.close')
            self._process.wait(timeout=20)
        except (OSError, RuntimeError, TimeoutError, EOFError, subprocess.TimeoutExpired):
            self._process.kill()
            self._process.wait()
        os.close(self._out)
        os.close(self._in)

    def _message(self, deadline):
        while b'\0' not in self._buffer:
            if not select.select([self._in], [], [], max(0.0, deadline - time.monotonic()))[0]:
                raise TimeoutError('chromium did not answer')
            chunk = os.read(self._in, 1 << 20)
            if not chunk:
                raise EOFError('chromium ended')
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b'\0', 1)
        return json.loads(message)

    def send(self, method, session=None, **params):
        self._id += 1
        message = {'id': self._id, 'method': method, 'params': params}
        if session:
            message['sessionId'] = session
        os.write(self._out, json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + 60
        while True:
            answer = self._message(deadline)
            if answer.get('id') == self._id:
                if 'error' in answer:
                    raise RuntimeError(f'{method}: {answer["error"]}')
                return answer.get('result', {})
            self.events.append(answer)

    def wait_for(self, method, session):
        deadline = time.monotonic() + 60
        while True:
            for event in self.events:
                if event.get('method') == method and event.get('sessionId') == session:
                    self.events.remove(event)
                    return event
            self.events.append(self._message(deadline))

    def open(self, url, width, height, media='', mobile=False):
        """A new tab showing url as the given screen or paper shows it; returns its session."""
        target = self.send('Target.createTarget', url='about:blank')['targetId']
        session = self.send('Target.attachToTarget', targetId=target, flatten=True)['sessionId']
        self.send('Page.enable', session)
        self.send('Page.bringToFront', session)  # a tab behind another runs no timers
        self.send('Emulation.setFocusEmulationEnabled', session, enabled=True)
        self.send('Runtime.enable', session)
        self.send('Emulation.setDeviceMetricsOverride', session, width=width, height=height, deviceScaleFactor=1,
                  mobile=mobile)
        self.send('Emulation.setEmulatedMedia', session, media=media)
        self.send('Page.navigate', session, url=url)
        self.wait_for('Page.loadEventFired', session)
        self.targets.append(target)
        return session

    def close_tab(self):
        self.send('Target.closeTarget', targetId=self.targets.pop())

    def evaluate(self, session, expression):
        result = self.send('Runtime.evaluate', session, expression=expression, returnByValue=True,
                           awaitPromise=True)
        if 'exceptionDetails' in result:
            raise RuntimeError(f'{expression[:60]}...: {result["exceptionDetails"]}')
        return result['result'].get('value')


# Read in the page: its figures by id, its tables' cells, what is visible, and what is wider than the screen.
READ_PAGE = """(() => {
    const visible = e => !!(e && (e.offsetWidth || e.offsetHeight || e.getClientRects().length));
    const tables = {};
    for (const table of document.querySelectorAll('table[id]'))
        tables[table.id] = { visible: visible(table),
                             rows: Array.from(table.rows).map(r => Array.from(r.cells).map(c => c.textContent)) };
    const ids = {};
    for (const element of document.querySelectorAll('[id]'))
        ids[element.id] = element.textContent;
    const width = document.documentElement.clientWidth;
    const wide = [];
    for (const element of document.body.querySelectorAll('*')) {
        if (!visible(element) || (element.closest('.wide') && !matchMedia('print').matches))
            continue;
        const box = element.getBoundingClientRect();
        if (box.right > width + 0.5 || box.left < -0.5)
            wide.push(element.tagName + (element.id ? '#' + element.id : '') + '.' + element.className + ' ' +
                      Math.round(box.left) + '..' + Math.round(box.right));
    }
    /* A figure that wraps is taller than one line. */
    const wrapped = Array.from(document.querySelectorAll('td.number, .figure .value')).filter(e => visible(e))
        .filter(e => {
            const range = document.createRange();
            range.selectNodeContents(e);
            return new Set(Array.from(range.getClientRects()).map(r => Math.round(r.bottom))).size > 1;
        }).map(e => e.textContent);
    return { tables, ids, width, scrollWidth: document.documentElement.scrollWidth, wide, wrapped,
             charts: Array.from(document.querySelectorAll('.chart')).filter(visible).length,
             scripted: Array.from(document.querySelectorAll('.needs-script')).filter(visible).length,
             canvases: Array.from(document.querySelectorAll('canvas')).map(c => {
                 const box = c.getBoundingClientRect();
                 return { id: c.id, label: c.getAttribute('aria-label') || '', left: box.left, right: box.right,
                          table: c.getAttribute('aria-describedby') };
             }),
             errors: window.pageErrors || [], images: document.getElementsByTagName('img').length,
             main: document.querySelectorAll('main').length,
             reasonOrder: Array.from(document.querySelectorAll('#reason-table tbody tr')).map(r => r.dataset.reason),
             sortButtons: document.querySelectorAll('table.sortable th button').length,
             sortHeaders: document.querySelectorAll('table.sortable th').length };
})()"""

# Read in each chart: its values against its axes, its axes' titles, whether it is painted.
READ_CHARTS = """(() => typeof Chart === 'undefined' ? [] : Object.values(Chart.instances).map(chart => {
    const outside = [];
    chart.data.datasets.forEach((dataset, index) => {
        const meta = chart.getDatasetMeta(index);
        dataset.data.forEach((value, i) => {
            const checks = typeof value === 'object' ? [[meta.xScale, value.x], [meta.yScale, value.y]]
                                                     : [[meta.vScale, value]];
            for (const [scale, v] of checks) {
                if (v < scale.min || v > scale.max)
                    outside.push(`${dataset.label}[${i}] = ${v} outside ${scale.id} ${scale.min}..${scale.max}`);
            }
        });
        if (meta.iScale && meta.iScale.type === 'category' && dataset.data.length > chart.data.labels.length)
            outside.push(`${dataset.label} has more values than labels`);
        if (dataset.type === 'line') {
            const first = meta.data[0];
            if (!first || first.y < chart.chartArea.top - 1 || first.y > chart.chartArea.bottom + 1)
                outside.push('the line\\'s first point is not in the chart area');
        }
    });
    /* Every bar can be seen, a lot at 0 % too. */
    const unseen = chart.config.type === 'bar' && chart.options.indexAxis === 'y' ?
        chart.getDatasetMeta(0).data.filter(bar => Math.abs(bar.x - bar.base) < 2).length : 0;
    if (unseen)
        outside.push(unseen + ' bars too short to be seen');
    const untitled = Object.values(chart.scales).filter(s => !(s.options.title && s.options.title.display &&
                                                                 s.options.title.text)).map(s => s.id);
    const pixels = chart.ctx.getImageData(0, 0, chart.canvas.width, chart.canvas.height).data;
    let painted = 0;
    for (let i = 3; i < pixels.length; i += 4)
        painted += pixels[i] !== 0 ? 1 : 0;
    return { id: chart.canvas.id, outside, untitled, painted, labels: chart.data.labels.map(String),
             data: chart.data.datasets.map(d => d.data), width: chart.width };
}))()"""

# At the desk: the filter, and the CSV the lot table's button downloads (caught before it leaves the page).
USE_PAGE = """(async () => {
    const filter = document.getElementById('reason-filter');
    filter.value = 'rejected';
    filter.dispatchEvent(new Event('change'));
    const shown = Array.from(document.getElementById('failing').tBodies[0].rows).filter(r => !r.hidden).length;
    let blob = null;
    URL.createObjectURL = made => { blob = made; return 'blob:caught'; };
    document.querySelector('button.download[data-table="folder-table"]').click();
    return { rejectedShown: shown, lotCsv: blob ? await blob.text() : null };
})()"""

CAPTURE = """<script>
window.pageErrors = [];
window.addEventListener('error', e => window.pageErrors.push(String(e.message)));
window.addEventListener('unhandledrejection', e => window.pageErrors.push(String(e.reason)));
</script>"""


def find_axe(folder):
    """axe-core's script: CAMHOST_AXE, or the npm package in folder, installed there from its lock file;
    None where there is no npm to install it with."""
    named = os.environ.get('CAMHOST_AXE')
    if named:
        return named
    script = os.path.join(folder, 'node_modules', 'axe-core', 'axe.min.js')
    if not os.path.exists(script):
        npm = shutil.which('npm')
        if not npm:
            return None
        os.makedirs(folder, exist_ok=True)
        for name in ('package.json', 'package-lock.json'):
            shutil.copy(os.path.join(HERE, 'axe', name), folder)
        installed = run([npm, 'ci', '--no-audit', '--no-fund', '--ignore-scripts'], cwd=folder, timeout=300)
        assert installed.returncode == 0, 'npm ci of axe-core failed: ' + installed.stderr.decode(errors='replace')
    return script


# Where axe-core cannot be had: its serious and critical rules that this page could break, checked here.
OWN_RULES = """(() => {
    const found = [];
    const named = e => (e.getAttribute('aria-label') || e.getAttribute('aria-labelledby') || e.textContent).trim();
    if (document.querySelectorAll('main').length !== 1)
        found.push('landmark-one-main: the page has no single main landmark');
    if (!document.documentElement.lang || !document.title)
        found.push('html-has-lang / document-title');
    for (const e of document.querySelectorAll('[role="img"], canvas'))
        if (!(e.getAttribute('aria-label') || '').trim())
            found.push('role-img-alt: ' + e.id);
    for (const e of document.querySelectorAll('button, a[href]'))
        if (!named(e))
            found.push('button-name / link-name: ' + e.outerHTML.slice(0, 60));
    for (const e of document.querySelectorAll('select, input'))
        if (!e.closest('label') && !e.getAttribute('aria-label'))
            found.push('select-name / label: ' + e.id);
    for (const e of document.querySelectorAll('.wide'))
        if (e.scrollWidth > e.clientWidth && e.tabIndex < 0)
            found.push('scrollable-region-focusable: ' + e.className);
    for (const e of document.querySelectorAll('img'))
        found.push('image-alt: an image made from a name');
    return found;
})()"""


def axe_violations(browser, session, axe):
    if axe is None:
        return browser.evaluate(session, OWN_RULES)
    browser.evaluate(session, axe)
    found = browser.evaluate(session, """axe.run(document, { resultTypes: ['violations'] }).then(r =>
        r.violations.filter(v => v.impact === 'serious' || v.impact === 'critical')
                    .map(v => v.id + ': ' + v.help + ' (' + v.nodes.map(n => n.target.join(' ')).slice(0, 3) + ')'))""")
    return found


def shown(name):
    """A name's bytes as the page must show them, escaped so that no two names look alike."""
    out = ''
    for char in name.replace(b'\\', b'\\\\').decode('utf-8', errors='surrogateescape'):
        point = ord(char)
        if 0xDC80 <= point <= 0xDCFF:  # a byte that is not UTF-8
            out += '\\x%02x' % (point - 0xDC00)
        elif char in '\n\r\t':
            out += {'\n': '\\n', '\r': '\\r', '\t': '\\t'}[char]
        elif point < 0x20 or point == 0x7F or 0x80 <= point < 0xA0:
            out += '\\x%02x' % point
        elif 0x200B <= point <= 0x200F or 0x2028 <= point <= 0x202E or 0x2060 <= point <= 0x2069 or \
                point in (0xFEFF, 0xA0, 0xAD):
            out += '\\u{%04X}' % point
        else:
            out += char
    return out


def percent(part, whole):
    return f'{100 * part / whole:.1f}\u00a0%'


def count(value):
    return f'{value:,}'


# The limits file the page is written with.
LIMITS = {'codes': [{'low': 395, 'high': 405}, None, {'low': 600, 'high': 700}], 'awb': [{'low': 1030, 'high': 1050}]}


def expected_figures(records):
    """The figures of the page, counted from the records alone."""
    def exact(record):
        return bytes.fromhex(record['fileBytes']) if record.get('fileBytes') else record['file'].encode()

    lots = {}
    for record in records:
        name = exact(record)
        folder = name.rsplit(b'/', 1)[0] if b'/' in name else b'.'
        lot = lots.setdefault(folder, {'reads': 0, 'passed': 0, 'notJudged': 0, 'reasons': {}})
        lot['reads'] += 1
        lot['passed'] += record['outcome'] == 'passed'
        lot['notJudged'] += 'not-judged' in record['reasons']
        for reason in record['reasons']:
            lot['reasons'][reason] = lot['reasons'].get(reason, 0) + 1
    present = [r for r in REASONS if any(r in lot['reasons'] for lot in lots.values())]
    # Worst first: the lowest yield, then the most reads that did not pass, then the name.
    order = sorted(lots, key=lambda f: (lots[f]['passed'] / lots[f]['reads'],
                                        -(lots[f]['reads'] - lots[f]['passed']), f))
    lot_rows = [[shown(f), percent(lots[f]['passed'], lots[f]['reads']), count(lots[f]['reads']),
                 count(lots[f]['passed']), count(lots[f]['reads'] - lots[f]['passed']),
                 count(lots[f]['notJudged'])] +
                [count(lots[f]['reasons'].get(r, 0)) for r in present] for f in order]

    failing = [r for r in records if r['outcome'] == 'failed']
    reasons = {}
    for record in failing:
        for reason in record['reasons']:
            reasons[reason] = reasons.get(reason, 0) + 1
    occurrences = sum(reasons.values())
    reason_rows, running = [], 0
    for reason in sorted(reasons, key=lambda r: (-reasons[r], REASONS.index(r))):
        running += reasons[reason]
        reason_rows.append([reason, count(reasons[reason]), percent(reasons[reason], len(failing)),
                            percent(running, occurrences)])
    passed = sum(r['outcome'] == 'passed' for r in records)
    not_judged = sum('not-judged' in r['reasons'] for r in records)
    # A module is named by its first read; its first-pass outcome is that read's, its final one its last read's.
    modules = {}
    for record in records:
        module = record['firstRead'].encode() if record.get('firstRead') else exact(record)
        modules.setdefault(module, []).append(record['outcome'] == 'passed')
    first_pass = sum(reads[0] for reads in modules.values())
    final = sum(reads[-1] for reads in modules.values())
    retests = sum(not reads[0] and reads[-1] for reads in modules.values())
    # The spread takes each module once, at its first passed read (a retest's passing read, not a copy).
    spread, counted = [], set()
    for record in records:
        module = record['firstRead'].encode() if record.get('firstRead') else exact(record)
        if record['outcome'] == 'passed' and module not in counted:
            counted.add(module)
            spread.append(record['codeTable']['points'][0]['code'])
    return {
        'spread': {'count': len(spread), 'below': sum(code < LIMITS['codes'][0]['low'] for code in spread),
                   'above': sum(code > LIMITS['codes'][0]['high'] for code in spread)},
        'lots': lot_rows, 'reasons': reason_rows,
        'ids': {'inputs': count(len(records)), 'passed': count(passed), 'not-judged': count(not_judged),
                'failed': count(len(failing)), 'yield': percent(passed, len(records)),
                'modules': count(len(modules)), 'first-pass-yield': percent(first_pass, len(modules)),
                'final-yield': percent(final, len(modules)), 'retests': count(retests)},
        'failing': sorted((shown(exact(r)), ', '.join(reason + (': ' + r['notJudged'] if reason == 'not-judged'
                                                                else '') for reason in r['reasons']))
                          for r in failing),
    }


def main():
    camhost = sys.argv[3:] + [sys.argv[1]]  # the emulator, if any, runs camhost
    chromium = os.environ.get('CAMHOST_CHROMIUM') or shutil.which('chromium') or shutil.which('chromium-browser')
    if not chromium:
        print('SKIPPED: no browser: install Debian\'s chromium or name one in CAMHOST_CHROMIUM')
        return SKIPPED
    axe = find_axe(sys.argv[2])
    if axe is None:
        print('axe-core not found and no npm to install it with: its rules that this page could break are '
              'checked by the test itself')
    else:
        with open(axe, encoding='utf-8') as file:
            axe = file.read()
    failures = []

    def expect(what, got, wanted):
        if got != wanted:
            failures.append(f'{what}: the page has {got!r}, the records {wanted!r}')

    with tempfile.TemporaryDirectory(prefix='camhost-report-') as work:
        records, end = make_batch(camhost, work)
        lines = os.path.join(work, 'batch.jsonl')
        with open(lines, 'w', encoding='utf-8') as file:
            file.writelines(json.dumps(record) + '\n' for record in records)
            file.write(end + '\n')
        limits = os.path.join(work, 'limits.json')
        with open(limits, 'w', encoding='utf-8') as file:
            json.dump(LIMITS, file)
        # A line's history of one read, so that the page draws the history's section too.
        history = os.path.join(work, 'line.db')
        kept = run(camhost + ['inspect', '--json', '--no-log', '--history', history, '--station', 'S1', '--sample'])
        assert kept.returncode == 0, kept.stderr
        page = os.path.join(work, 'page.html')
        written = run(camhost + ['report', '-o', page, '--limits', limits, '--history', history, lines])
        assert written.returncode == 0, written.stderr
        with open(page, encoding='utf-8') as file:
            text = file.read()
        checked = os.path.join(work, 'checked.html')
        with open(checked, 'w', encoding='utf-8') as file:
            file.write(text.replace('<head>', '<head>' + CAPTURE, 1))
        # Without scripts: the same page with its scripts taken out (a browser with scripts off would run
        # no axe-core either).
        bare_page = os.path.join(work, 'no-scripts.html')
        with open(bare_page, 'w', encoding='utf-8') as file:
            file.write(re.sub(r'<script>.*?</script>', '', text, flags=re.S))
        url = 'file://' + checked

        browser = Browser(chromium, work)
        try:
            views = {
                'desk': dict(width=1280, height=1000),
                'phone': dict(width=PHONE, height=844, mobile=True),
                'print': dict(width=PAPER, height=1000, media='print'),
                'no scripts': dict(width=1280, height=1000, url='file://' + bare_page),
            }
            seen, charts = {}, {}
            for view, how in views.items():
                session = browser.open(how.pop('url', url), **how)
                if how.get('media') == 'print':  # the charts redraw at the paper's width on the change of media
                    browser.evaluate(session, """new Promise(done => {
                        const until = Date.now() + 5000;
                        (function wait() {
                            const fit = typeof Chart === 'undefined' ||
                                Object.values(Chart.instances).every(c => c.width <= innerWidth);
                            fit || Date.now() > until ? done(fit) : setTimeout(wait, 50);
                        })();
                    })""")
                seen[view] = browser.evaluate(session, READ_PAGE)
                if view != 'no scripts':
                    charts[view] = browser.evaluate(session, READ_CHARTS)
                if view == 'desk':
                    used = browser.evaluate(session, USE_PAGE)
                if view != 'print':
                    for violation in axe_violations(browser, session, axe):
                        failures.append(f'{view}: axe-core: {violation}')
                browser.close_tab()
        finally:
            browser.close()

    desk, phone, paper, bare = seen['desk'], seen['phone'], seen['print'], seen['no scripts']
    canvases = [c['id'] for c in desk['canvases']]
    expect('script errors', desk['errors'], [])
    expect('elements made from names', desk['images'], 0)
    expect('main landmarks', desk['main'], 1)
    expect('sortable headings that are buttons', desk['sortButtons'], desk['sortHeaders'])
    wanted_charts = ['chart-folders', 'chart-reasons'] + [f'chart-code-{i}' for i in range(5)] + \
                    [f'chart-awb-{i}' for i in range(3)] + ['chart-awb', 'chart-off-by', 'chart-history']
    # A camhost built without Chart.js says so on the page and draws no chart.
    charted = 'no-charts' not in desk['ids']
    expect('charts', sorted(canvases), sorted(wanted_charts) if charted else [])
    for view in ('desk', 'phone', 'print'):
        for chart in charts[view]:
            if chart['outside'] or chart['untitled'] or chart['painted'] == 0:
                failures.append(f'{view}: chart {chart["id"]}: values outside {chart["outside"]}, '
                                f'axes untitled {chart["untitled"]}, {chart["painted"]} pixels painted')
    for canvas in desk['canvases']:
        if len(canvas['label']) < 20 or not canvas['table']:
            failures.append(f'chart {canvas["id"]} has no text alternative of its figures: {canvas}')

    # The histograms keep the extremes out of their range, counted at the ends; +1 and -1 stand alone.
    offsets = {}
    for record in records:
        if record.get('checksum', {}).get('tested') and record['checksum']['offBy']:
            offsets[str(record['checksum']['offBy'])] = offsets.get(str(record['checksum']['offBy']), 0) + 1
    if charted:
        by_id = {chart['id']: chart for chart in charts['desk']}
        code = by_id.get('chart-code-0', {'labels': [], 'data': [[]]})
        expect('code 0: the bars at the ends', (code['labels'][:1] + code['labels'][-1:], code['data'][0][:1] +
                                                code['data'][0][-1:]), (['< ' + code['labels'][1].split('\u2013')[0],
                                                                         '> ' + code['labels'][-2].split('\u2013')[-1]],
                                                                        [1, 1]))
        off = by_id.get('chart-off-by', {'labels': [], 'data': [[]]})
        expect('checksum offsets, a bar each', {label: n for label, n in zip(off['labels'], off['data'][0]) if n},
               offsets)
    if not {'-1', '1'} <= set(offsets):
        failures.append(f'the batch lacks checksums off by -1 and +1: {offsets}')

    expect('rows shown for the filter "rejected"', used['rejectedShown'],
           sum('rejected' in r['reasons'] for r in records if r['outcome'] == 'failed'))
    lot_csv = [line.split(',') for line in (used['lotCsv'] or '').split('\r\n') if line]
    expect('the lot table downloaded as CSV', [row[:6] for row in lot_csv[1:]], [row[:6] for row in
                                                                                 expected_figures(records)['lots']])

    # The run: its judging options from the end line, and no notice of a batch cut short.
    expect('judging options', '--allow-blank no' in bare['ids'].get('options', ''), True)
    expect('notices of a batch cut short', bare['ids'].get('notices'), None)

    # Nothing wider than the phone or the paper; figures on one line.
    expect('phone: page width', phone['scrollWidth'], PHONE)
    expect('phone: elements beyond the screen', phone['wide'][:5], [])
    expect('phone: figures that wrap', phone['wrapped'], [])
    expect('print: page width', paper['scrollWidth'], PAPER)
    expect('print: elements beyond the paper', paper['wide'][:5], [])
    for canvas in paper['canvases']:
        if canvas['left'] < 0 or canvas['right'] > PAPER:
            failures.append(f'print: chart {canvas["id"]} is outside the paper: {canvas}')
    expect('print: charts redrawn at the paper\'s width', [c['id'] for c in charts['print'] if c['width'] > PAPER], [])

    # Without scripts: every chart's figures as a table, no empty boxes, no filter.
    expect('no scripts: chart boxes shown', bare['charts'], 0)
    expect('no scripts: controls that need a script shown', bare['scripted'], 0)
    for canvas in bare['canvases']:
        table = canvas['table'] if canvas['table'] in bare['tables'] else None
        if canvas['id'] == 'chart-folders':
            table = 'folder-table'
        elif canvas['id'] == 'chart-reasons':
            table = 'reason-table'
        if not table or not bare['tables'][table]['visible']:
            failures.append(f'no scripts: chart {canvas["id"]} has no table of its figures')

    # The figures read off the page against a count from the records.
    wanted = expected_figures(records)
    block = re.search(r'<script type="application/json" id="batch-data">(.*?)</script>', text, re.S)
    code = json.loads(block.group(1))['codes'][0] if block else {}
    expect('code 0: the modules of the spread and those outside the limits',
           {'count': code.get('count'), 'below': code.get('limit', {}).get('below'),
            'above': code.get('limit', {}).get('above')}, wanted['spread'])
    if sum(r['outcome'] == 'passed' for r in records) == wanted['spread']['count']:
        failures.append('the batch has no module with two passed reads')
    for name, value in wanted['ids'].items():
        expect(name, bare['ids'].get(name), value)
    expect('the lot table', bare['tables']['folder-table']['rows'][1:], wanted['lots'])
    lots = wanted['lots']
    if not any(row[1] == '0.0\u00a0%' for row in lots) or len(lots) != 5:
        failures.append(f'the batch is not five lots with one at 0 %: {lots}')
    reason_rows = bare['tables']['reason-table']['rows'][1:]
    expect('the reasons, their order and shares', [[reason] + row[1:] for reason, row in
                                                    zip(bare['reasonOrder'], reason_rows)], wanted['reasons'])
    if wanted['ids']['retests'] == '0' or wanted['ids']['modules'] == wanted['ids']['inputs']:
        failures.append(f'the batch has no retest: {wanted["ids"]}')
    if not any(len(r['reasons']) > 1 for r in records):
        failures.append('the batch has no input with two reasons')
    page_failing = sorted((row[0], row[2]) for row in bare['tables']['failing']['rows'][1:])
    expect('failing inputs', page_failing, wanted['failing'])
    names = [row[0] for row in page_failing]
    for alike in (['lot-e/a\\nb.bin', 'lot-e/a\\\\nb.bin'],):
        for name in alike:
            if name not in names:
                failures.append(f'{name!r} is not shown apart: {names}')

    for failure in failures:
        print('FAILED:', failure)
    if not failures:
        print(f'page of {len(records)} inputs in five lots: {len(canvases)} charts, checked on a desk, a phone, '
              'paper and without scripts; figures as counted from the records')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
