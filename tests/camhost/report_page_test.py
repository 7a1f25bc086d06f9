#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# Copyright (C) 2026 The T582KMWRA plug-in developers
# camhost report's page of a small mixed batch, rendered by headless chromium and read back.
"""Usage: report_page_test.py CAMHOST [EMULATOR...]

Makes a mixed batch with camhost image new, judges it with inspect --json,
writes its page with camhost report and renders the page in headless
chromium with no network. From the rendered page it checks: no script error,
every chart drawn (each canvas has pixels), and the counts, the yield, the
reasons and the failing files equal those of the batch's records. Exits 77
(skipped) when no browser can be found: CAMHOST_CHROMIUM names one, else
chromium on PATH.
"""
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77

# Runs before the page's scripts: every error and rejected promise is kept.
CAPTURE = """<script>
window.pageErrors = [];
window.addEventListener('error', e => window.pageErrors.push(String(e.message)));
window.addEventListener('unhandledrejection', e => window.pageErrors.push(String(e.reason)));
</script>"""

# Runs after them: what the page drew and did, written into the page as JSON.
CHECK = """<script>
(function () {
    const canvases = Array.from(document.querySelectorAll('canvas')).map(canvas => {
        const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let painted = 0;
        for (let i = 3; i < pixels.length; i += 4)
            painted += pixels[i] !== 0 ? 1 : 0;
        return { id: canvas.id, width: canvas.width, height: canvas.height, painted: painted };
    });
    const filter = document.getElementById('reason-filter');
    filter.value = 'rejected';
    filter.dispatchEvent(new Event('change'));
    const shown = Array.from(document.getElementById('failing').tBodies[0].rows).filter(r => !r.hidden).length;
    const result = document.createElement('pre');
    result.id = 'check';
    result.textContent = JSON.stringify({ errors: window.pageErrors, chart: typeof Chart, canvases: canvases,
                                          rejectedShown: shown,
                                          images: document.getElementsByTagName('img').length });
    document.body.appendChild(result);
})();
</script>"""


class Page(html.parser.HTMLParser):
    """The rendered page's texts by id and the rows of its tables."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.by_id, self.tables, self.tags = {}, {}, set()
        self._open = []  # (tag, id) of the open elements
        self._table, self._row, self._cell = None, None, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.add(tag)
        if tag == 'br' and self._cell is not None:
            self._cell += '\n'
        if tag in ('br', 'meta', 'input', 'img'):
            return
        self._open.append((tag, attrs.get('id')))
        if attrs.get('id'):
            self.by_id[attrs['id']] = ''
        if tag == 'table':
            self._table = attrs.get('id')
            self.tables.setdefault(self._table, [])
        elif tag == 'tr' and self._table:
            self._row = {'attrs': attrs, 'cells': []}
        elif tag in ('td', 'th') and self._row is not None:
            self._cell = ''

    def handle_endtag(self, tag):
        if tag in ('br', 'meta', 'input', 'img'):
            return
        while self._open:
            open_tag, _ = self._open.pop()
            if open_tag == tag:
                break
        if tag in ('td', 'th') and self._cell is not None:
            self._row['cells'].append(self._cell)
            self._cell = None
        elif tag == 'tr' and self._row is not None:
            self.tables[self._table].append(self._row)
            self._row = None
        elif tag == 'table':
            self._table = None

    def handle_data(self, data):
        for _, element in self._open:
            if element:
                self.by_id[element] += data
        if self._cell is not None:
            self._cell += data


def run(command, **kwargs):
    return subprocess.run(command, check=False, capture_output=True, **kwargs)


def make_batch(camhost, folder):
    """A mixed batch: passed, rejected, blank, another module, a repeated serial, odd names."""
    def image(name, *args):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        made = run(camhost + ['image', 'new', '-o', path] + list(args))
        assert made.returncode == 0, made.stderr
        return path

    for i in range(6):
        image(f'tray-a/ok{i}.bin', '--sn', f'A{i}', '--awb', f'{500 + 9 * i},1000,{700 - 4 * i}',
              '--codes', f'{1200 + 11 * i},{800 + 3 * i},600,400,{200 + i}')
    image('tray-b/ok.bin', '--sn', 'B0', '--awb', '520,1000,650', '--codes', '1210,805,600,400,203')
    image('tray-b/bad1.bin', '--sn', 'B1', '--bad-checksum')
    image('tray-b/bad2.bin', '--sn', 'B2', '--bad-checksum')
    image('tray-b/blank.bin', '--fill', '0xff', '--module-id', '0xff', '--vendor-id', '0xff',
          '--sn-hex', 'ff' * 30)
    image('tray-b/no-serial.bin', '--sn-hex', '00' * 30)
    image('tray-b/other-module.bin', '--sn', 'B4', '--module-id', '5')
    image('tray-c/<img src=x onerror=alert(1)>.bin', '--sn', 'A1')  # repeats tray-a/ok1.bin
    image(os.fsdecode(b'tray-c/caf\xe9.bin'), '--sn', 'C2', '--bad-checksum')
    with open(os.path.join(folder, 'tray-c', 'short.bin'), 'wb') as short:
        short.write(b'\0' * 100)
    judged = run(camhost + ['inspect', '--json', '--no-log', '-j', '2',
                            'tray-a', 'tray-b', 'tray-c', 'tray-c/missing.bin'], cwd=folder)
    assert judged.returncode == 3, judged.stderr  # the missing file: a station fault
    lines = [json.loads(line) for line in judged.stdout.decode().splitlines()]
    assert lines[-1]['batchEnd']['complete'], lines[-1]  # the end line, after every record
    return lines[:-1]


def render(chromium, page, work):
    with open(page, encoding='utf-8') as file:
        text = file.read()
    text = text.replace('<head>', '<head>' + CAPTURE, 1).replace('</body>', CHECK + '</body>', 1)
    checked = os.path.join(work, 'checked.html')
    with open(checked, 'w', encoding='utf-8') as file:
        file.write(text)
    profile = tempfile.mkdtemp(dir=work)
    command = [chromium, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
               '--host-resolver-rules=MAP * ~NOTFOUND', '--proxy-server=127.0.0.1:9',
               '--window-size=1280,2000', f'--user-data-dir={profile}']
    if os.geteuid() == 0:
        command.append('--no-sandbox')
    shown = run(command + ['--dump-dom', 'file://' + checked], timeout=120)
    assert shown.returncode == 0, shown.stderr.decode(errors='replace')
    parsed = Page()
    parsed.feed(shown.stdout.decode('utf-8'))
    return parsed


def main():
    camhost = sys.argv[2:] + [sys.argv[1]]  # the emulator, if any, runs camhost
    chromium = os.environ.get('CAMHOST_CHROMIUM') or shutil.which('chromium') or shutil.which('chromium-browser')
    if not chromium:
        print('SKIPPED: no browser: install Debian\'s chromium or name one in CAMHOST_CHROMIUM')
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix='camhost-report-') as work:
        records = make_batch(camhost, work)
        lines = os.path.join(work, 'batch.jsonl')
        with open(lines, 'w', encoding='utf-8') as file:
            file.writelines(json.dumps(record) + '\n' for record in records)
        page = os.path.join(work, 'page.html')
        written = run(camhost + ['report', '-o', page, lines])
        assert written.returncode == 0, written.stderr
        rendered = render(chromium, page, work)

    failures = []

    def expect(what, got, wanted):
        if got != wanted:
            failures.append(f'{what}: the page has {got!r}, the batch {wanted!r}')

    check = json.loads(rendered.by_id['check'])
    expect('script errors', check['errors'], [])
    # A camhost built without Chart.js says so on the page and draws no chart.
    charted = 'no-charts' not in rendered.by_id
    expect('Chart.js', check['chart'], 'function' if charted else 'undefined')
    expect('elements made from names', check['images'], 0)
    expect('img tags in the rendered page', 'img' in rendered.tags, False)
    canvases = {canvas['id']: canvas for canvas in check['canvases']}
    expect('charts', sorted(canvases), sorted(['chart-reasons', 'chart-folders', 'chart-awb', 'chart-off-by'] +
                                              [f'chart-code-{i}' for i in range(5)]) if charted else [])
    for canvas in canvases.values():
        if canvas['width'] == 0 or canvas['height'] == 0 or canvas['painted'] == 0:
            failures.append(f'chart {canvas["id"]} is not drawn: {canvas}')

    passed = [r for r in records if r['outcome'] == 'passed']
    not_judged = [r for r in records if 'not-judged' in r['reasons']]
    failing = [r for r in records if r['outcome'] == 'failed']
    expect('inputs', rendered.by_id['inputs'], str(len(records)))
    expect('passed', rendered.by_id['passed'], str(len(passed)))
    expect('failed', rendered.by_id['failed'], str(len(failing)))
    expect('not judged', rendered.by_id['not-judged'], str(len(not_judged)))
    expect('yield', rendered.by_id['yield'], f'{100 * len(passed) / len(records):.1f} %')
    # Every read of this batch is a module of its own (the repeat has other bytes): no retest.
    expect('modules', rendered.by_id['modules'], str(len(records)))
    expect('first-pass yield', rendered.by_id['first-pass-yield'], f'{100 * len(passed) / len(records):.1f} %')
    expect('final yield', rendered.by_id['final-yield'], f'{100 * len(passed) / len(records):.1f} %')
    expect('retests', rendered.by_id['retests'], '0')

    reasons = {}
    for record in failing:
        for reason in record['reasons']:
            reasons[reason] = reasons.get(reason, 0) + 1
    page_reasons = {row['attrs']['data-reason']: int(row['cells'][1])
                    for row in rendered.tables['reason-table'] if 'data-reason' in row['attrs']}
    expect('reasons', page_reasons, reasons)
    for wanted in ('not-judged', 'not-an-otp-image', 'rejected', 'serial-not-programmed', 'repeated-serial'):
        if wanted not in reasons:
            failures.append(f'the batch lacks the reason {wanted}: the test shows less than it should')

    page_failing = sorted((row['cells'][0], row['cells'][2])
                          for row in rendered.tables['failing'] if row['cells'] and row['cells'][1] == 'failed')
    wanted_failing = sorted((r['file'], ', '.join(reason + (': ' + r['notJudged'] if reason == 'not-judged' else '')
                                                  for reason in r['reasons'])) for r in failing)
    expect('failing inputs', page_failing, wanted_failing)
    expect('rows shown for the filter "rejected"', check['rejectedShown'],
           sum('rejected' in r['reasons'] for r in failing))
    names = [r['file'] for r in failing]
    for odd in ('tray-c/<img src=x onerror=alert(1)>.bin', 'tray-c/caf\ufffd.bin'):
        if odd not in names:
            failures.append(f'the batch has no failing input {odd!r}')
    repeats = rendered.tables.get('repeat-table', [])
    expect('repeated serial files', [row['cells'][1].split('\n') for row in repeats if row['cells'][0] != 'serial number'],
           [['tray-a/ok1.bin', 'tray-c/<img src=x onerror=alert(1)>.bin']])

    for failure in failures:
        print('FAILED:', failure)
    if not failures:
        print(f'page of {len(records)} inputs rendered: {len(canvases)} charts drawn, figures as in the batch' +
              ('' if charted else ' (this camhost was built without Chart.js)'))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
