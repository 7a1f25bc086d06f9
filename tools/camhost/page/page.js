// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The batch report page: sorts, filters and exports its tables, and draws its charts when Chart.js is there.
'use strict';
(function () {
    const root = document.documentElement;
    root.classList.add('js');
    const data = JSON.parse(document.getElementById('batch-data').textContent);

    /* A cell's number: "12,345", "63.0 %" or "-" (none, below every number). */
    function numberOf(text) {
        const value = parseFloat(text.replace(/[,\s%\u00a0]/g, ''));
        return Number.isNaN(value) ? -Infinity : value;
    }
    function sortBy(table, column, header) {
        const ascending = header.getAttribute('aria-sort') !== 'ascending';
        for (const cell of table.tHead.rows[0].cells)
            cell.removeAttribute('aria-sort');
        header.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
        const numeric = header.classList.contains('number');
        const key = row => {
            const text = row.cells[column].textContent;
            return numeric ? numberOf(text) : text;
        };
        const body = table.tBodies[0];
        const rows = Array.from(body.rows);
        rows.sort((a, b) => {
            const x = key(a), y = key(b);
            const order = x < y ? -1 : (x > y ? 1 : 0);
            return ascending ? order : -order;
        });
        for (const row of rows)
            body.appendChild(row);
    }
    /* A sortable heading becomes a button, which the keyboard reaches too. */
    for (const table of document.querySelectorAll('table.sortable')) {
        const headers = table.tHead.rows[0].cells;
        for (let i = 0; i < headers.length; ++i) {
            const header = headers[i], button = document.createElement('button');
            button.type = 'button';
            button.className = 'sort';
            while (header.firstChild)
                button.appendChild(header.firstChild);
            header.appendChild(button);
            button.addEventListener('click', () => sortBy(table, i, header));
        }
    }

    const filter = document.getElementById('reason-filter');
    if (filter) {
        filter.addEventListener('change', () => {
            let shown = 0;
            for (const row of document.getElementById('failing').tBodies[0].rows) {
                const show = filter.value === '' || row.dataset.reasons.split(' ').includes(filter.value);
                row.hidden = !show;
                shown += show ? 1 : 0;
            }
            document.getElementById('failing-shown').textContent = shown.toLocaleString('en');
        });
    }

    /* A table's rows as CSV (RFC 4180), made in the page: the download needs no network. */
    function csvOf(table) {
        const field = text => /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
        return Array.from(table.rows).filter(row => !row.hidden)
            .map(row => Array.from(row.cells).map(cell => field(cell.textContent)).join(',') + '\r\n').join('');
    }
    for (const button of document.querySelectorAll('button.download')) {
        button.addEventListener('click', () => {
            const link = document.createElement('a');
            link.href = URL.createObjectURL(new Blob([csvOf(document.getElementById(button.dataset.table))],
                                                     { type: 'text/csv' }));
            link.download = button.dataset.file;
            document.body.appendChild(link);
            link.click();
            link.remove();
            setTimeout(() => URL.revokeObjectURL(link.href), 1000);
        });
    }

    if (typeof Chart === 'undefined')
        return;
    root.classList.add('charts');
    Chart.defaults.animation = false;
    Chart.defaults.maintainAspectRatio = false;
    Chart.defaults.plugins.legend.display = false;
    Chart.defaults.color = '#222';
    Chart.defaults.font.size = 12;
    const style = getComputedStyle(root);
    const colour = name => style.getPropertyValue('--' + name).trim();
    const failColour = colour('fail'), passColour = colour('pass'), lineColour = colour('line'),
          outsideColour = colour('outside');
    const count = value => Number(value).toLocaleString('en');
    const charts = [];

    /* Each bar's figure at its end, where the bar is wide enough to hold it. */
    const barFigures = {
        id: 'barFigures',
        afterDatasetsDraw(chart) {
            const { ctx } = chart;
            ctx.save();
            ctx.font = '11px system-ui, sans-serif';
            ctx.fillStyle = '#222';
            chart.data.datasets.forEach((dataset, index) => {
                if (dataset.type === 'line' || chart.getDatasetMeta(index).hidden)
                    return;
                const meta = chart.getDatasetMeta(index);
                const horizontal = chart.options.indexAxis === 'y';
                meta.data.forEach((bar, i) => {
                    const text = dataset.figure ? dataset.figure(i) : count(dataset.data[i]);
                    const width = ctx.measureText(text).width;
                    const { x, y } = bar.tooltipPosition();
                    if (horizontal) {
                        const inside = x + 4 + width > chart.chartArea.right;
                        ctx.textAlign = inside ? 'right' : 'left';
                        ctx.textBaseline = 'middle';
                        ctx.fillStyle = inside ? '#fff' : '#222';
                        ctx.fillText(text, inside ? x - 4 : x + 4, y);
                    } else if (bar.width >= width + 2 && dataset.data[i] > 0) {
                        ctx.textAlign = 'center';
                        ctx.textBaseline = 'bottom';
                        ctx.fillText(text, x, Math.max(y - 2, chart.chartArea.top + 11));
                    }
                });
            });
            ctx.restore();
        },
    };

    /* The low and high limits as dashed lines over a histogram, at the values' place on its bins. */
    const limitLines = {
        id: 'limitLines',
        afterDatasetsDraw(chart) {
            const limit = chart.options.plugins.limitLines;
            if (!limit || !limit.histogram.limit)
                return;
            const { ctx, chartArea } = chart, x = chart.scales.x, h = limit.histogram;
            ctx.save();
            ctx.strokeStyle = lineColour;
            ctx.fillStyle = lineColour;
            ctx.setLineDash([5, 3]);
            ctx.font = '11px system-ui, sans-serif';
            for (const [name, value] of [['low', h.limit.low], ['high', h.limit.high]]) {
                const at = limit.offset + (value - h.binStart + 0.5) / h.binWidth - 0.5;
                const first = 0, last = chart.data.labels.length - 1;
                const pixel = x.getPixelForValue(Math.min(Math.max(at, first - 0.5), last + 0.5));
                ctx.beginPath();
                ctx.moveTo(pixel, chartArea.top);
                ctx.lineTo(pixel, chartArea.bottom);
                ctx.stroke();
                ctx.textAlign = name === 'low' ? 'left' : 'right';
                ctx.textBaseline = 'top';
                const off = at < first - 0.5 ? ' \u2190' : (at > last + 0.5 ? ' \u2192' : '');
                ctx.fillText(name + ' ' + value + off, pixel + (name === 'low' ? 3 : -3), chartArea.top);
            }
            ctx.restore();
        },
    };

    function draw(id, config) {
        const canvas = document.getElementById(id);
        if (!canvas)
            return;
        config.plugins = (config.plugins || []).concat([barFigures]);
        charts.push(new Chart(canvas, config));
    }
    function axisTitle(text) {
        return { display: true, text: text, font: { weight: 'bold' } };
    }
    const wholeCounts = { precision: 0, callback: value => count(value) };

    /* The Pareto: the cumulative line is the share of reason occurrences, so it ends at 100 %. */
    const reasons = data.reasons;
    draw('chart-reasons', {
        data: {
            labels: reasons.map(r => r.label),
            datasets: [
                { type: 'line', label: 'cumulative share of reason occurrences (%)',
                  data: reasons.map(r => 100 * r.cumulative), borderColor: lineColour, backgroundColor: lineColour,
                  pointRadius: 4, pointBorderColor: '#fff', pointBorderWidth: 1.5, clip: false, yAxisID: 'share',
                  order: 0 },
                { type: 'bar', label: 'failing inputs', data: reasons.map(r => r.inputs),
                  backgroundColor: failColour, yAxisID: 'y', order: 1 },
            ],
        },
        options: {
            layout: { padding: { top: 14 } },
            plugins: { legend: { display: true } },
            scales: {
                x: { title: axisTitle('failure reason') },
                y: { beginAtZero: true, grace: '10%', title: axisTitle('failing inputs (count)'), ticks: wholeCounts },
                share: { position: 'right', min: 0, max: 100, title: axisTitle('cumulative % of reason occurrences'),
                         ticks: { callback: value => value + ' %' }, grid: { drawOnChartArea: false } },
            },
        },
    });

    /* The worst lots: a bar even at 0 %, its figure beside it, darker as the loss grows. */
    const folders = data.folders.listed;
    const folderChart = document.getElementById('chart-folders');
    if (folderChart)
        folderChart.parentElement.style.height = (70 + 24 * folders.length) + 'px';
    const yieldOf = f => (f.inputs === 0 ? 0 : 100 * f.passed / f.inputs);
    draw('chart-folders', {
        type: 'bar',
        data: {
            labels: folders.map(f => f.folder),
            datasets: [{ label: 'yield %', data: folders.map(yieldOf), minBarLength: 3,
                         backgroundColor: folders.map(f => f.lossStep === 0 ? passColour : colour('loss-' + f.lossStep)),
                         borderColor: failColour, borderWidth: folders.map(f => (f.lossStep === 0 ? 0 : 1)),
                         figure: i => yieldOf(folders[i]).toFixed(1) + ' %' }],
        },
        options: {
            indexAxis: 'y',
            layout: { padding: { right: 8 } },
            scales: {
                x: { min: 0, max: 100, title: axisTitle('yield: passed of all reads (%)'),
                     ticks: { callback: value => value + ' %' } },
                y: { title: axisTitle('lot (folder)') },
            },
        },
    });

    /* The line's history: first-pass and final yield by day, on a fixed 0-100 % axis. */
    if (data.history && data.history.days.length > 0) {
        const days = data.history.days;
        const percent = share => (share === null ? null : 100 * share);
        draw('chart-history', {
            type: 'line',
            data: {
                labels: days.map(d => d.group),
                datasets: [
                    { type: 'line', label: 'first-pass yield (%)', data: days.map(d => percent(d.firstPassYield)),
                      borderColor: failColour, backgroundColor: failColour, pointRadius: 4, clip: false },
                    { type: 'line', label: 'final yield (%)', data: days.map(d => percent(d.finalYield)),
                      borderColor: passColour, backgroundColor: passColour, pointRadius: 4, clip: false },
                ],
            },
            options: {
                layout: { padding: { top: 8, right: 8 } },
                plugins: { legend: { display: true },
                           tooltip: { callbacks: { label: c => c.dataset.label + ': ' + c.parsed.y.toFixed(1) + ' %' } } },
                scales: {
                    x: { title: axisTitle('day (UTC)') },
                    y: { min: 0, max: 100, title: axisTitle('yield: modules passed (%)'),
                         ticks: { callback: value => value + ' %' } },
                },
            },
        });
    }

    /* A histogram of whole-numbered bins, with the values beyond its range as a bar at each end. */
    function histogram(id, figures, barColour, unit, counted) {
        const bin = i => {
            const low = figures.binStart + i * figures.binWidth;
            return figures.binWidth === 1 ? String(low) : low + '\u2013' + (low + figures.binWidth - 1);
        };
        const labels = [], values = [], colours = [];
        if (figures.below > 0) {
            labels.push('< ' + figures.binStart);
            values.push(figures.below);
            colours.push(outsideColour);
        }
        const offset = labels.length;
        figures.bins.forEach((n, i) => {
            labels.push(bin(i));
            values.push(n);
            colours.push(barColour);
        });
        if (figures.above > 0) {
            labels.push('> ' + figures.binEnd);
            values.push(figures.above);
            colours.push(outsideColour);
        }
        draw(id, {
            type: 'bar',
            plugins: [limitLines],
            data: { labels: labels, datasets: [{ label: counted, data: values, backgroundColor: colours,
                                                 barPercentage: 1, categoryPercentage: 0.96 }] },
            options: {
                layout: { padding: { top: 14 } },
                plugins: { limitLines: { histogram: figures, offset: offset } },
                scales: { x: { title: axisTitle(unit) },
                          y: { beginAtZero: true, grace: '10%', title: axisTitle(counted + ' (count)'), ticks: wholeCounts } },
            },
        });
    }
    for (const point of data.codes) {
        if (point.count > 0)
            histogram('chart-code-' + point.point, point, passColour, 'code (table units)', 'modules');
    }
    for (const word of data.awbWords) {
        if (word.count > 0)
            histogram('chart-awb-' + word.word, word, passColour, 'word value (raw)', 'modules');
    }
    if (data.offBy.count > 0)
        histogram('chart-off-by', data.offBy, failColour, 'stored minus computed checksum', 'reads');

    if (data.awb.count > 0) {
        const most = Math.max(...data.awb.cells.map(c => c[2]));
        draw('chart-awb', {
            type: 'bubble',
            data: { datasets: [{ label: 'modules',
                                 data: data.awb.cells.map(c => ({ x: c[0], y: c[1], r: 2 + 10 * Math.sqrt(c[2] / most),
                                                                  count: c[2] })),
                                 backgroundColor: 'rgba(31, 95, 139, 0.45)', borderColor: passColour }] },
            options: {
                layout: { padding: 12 },
                scales: { x: { title: axisTitle('first word / second word (ratio)'), grace: '5%' },
                          y: { title: axisTitle('third word / second word (ratio)'), grace: '5%' } },
                plugins: { tooltip: { callbacks: { label: c => count(c.raw.count) + ' modules near (' +
                                                               c.raw.x.toFixed(3) + ', ' + c.raw.y.toFixed(3) + ')' } } },
            },
        });
    }

    /* On paper the charts take the paper's width: drawn again once the print layout is in place, and back. */
    const redraw = () => {
        for (const chart of charts)
            chart.resize();
    };
    window.addEventListener('beforeprint', redraw);
    window.addEventListener('afterprint', redraw);
    window.matchMedia('print').addEventListener('change', redraw);
})();
