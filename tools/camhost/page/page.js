// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The batch report page: sorts and filters its tables, and draws its charts when Chart.js is there.
'use strict';
(function () {
    const data = JSON.parse(document.getElementById('batch-data').textContent);

    function sortBy(table, column, header) {
        const ascending = header.getAttribute('aria-sort') !== 'ascending';
        for (const cell of table.tHead.rows[0].cells)
            cell.removeAttribute('aria-sort');
        header.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
        const numeric = header.classList.contains('number');
        const key = row => {
            const text = row.cells[column].textContent;
            return numeric ? parseFloat(text) : text;
        };
        const body = table.tBodies[0];
        const rows = Array.from(body.rows);
        rows.sort((a, b) => {
            const x = key(a), y = key(b);
            const order = numeric ? x - y : (x < y ? -1 : (x > y ? 1 : 0));
            return ascending ? order : -order;
        });
        for (const row of rows)
            body.appendChild(row);
    }
    for (const table of document.querySelectorAll('table.sortable')) {
        const headers = table.tHead.rows[0].cells;
        for (let i = 0; i < headers.length; ++i)
            headers[i].addEventListener('click', () => sortBy(table, i, headers[i]));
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
            document.getElementById('failing-shown').textContent = String(shown);
        });
    }

    if (typeof Chart === 'undefined')
        return;
    Chart.defaults.animation = false;
    Chart.defaults.maintainAspectRatio = false;
    Chart.defaults.plugins.legend.display = false;
    const failColour = '#c0392b', passColour = '#2e86c1', lineColour = '#555';

    function draw(id, config) {
        const canvas = document.getElementById(id);
        if (canvas)
            new Chart(canvas, config);
    }
    function axisTitle(text) {
        return { display: true, text: text };
    }

    const reasons = data.reasons;
    const failing = data.failing.total;
    let running = 0;
    draw('chart-reasons', {
        data: {
            labels: reasons.map(r => r.label),
            datasets: [
                { type: 'bar', label: 'inputs', data: reasons.map(r => r.inputs), backgroundColor: failColour,
                  yAxisID: 'y' },
                { type: 'line', label: 'cumulative share of failing inputs',
                  data: reasons.map(r => { running += r.inputs; return 100 * running / failing; }),
                  borderColor: lineColour, backgroundColor: lineColour, yAxisID: 'share' },
            ],
        },
        options: {
            plugins: { legend: { display: true } },
            scales: {
                y: { beginAtZero: true, title: axisTitle('inputs') },
                share: { position: 'right', min: 0, max: 100, title: axisTitle('% (an input may have several reasons)'),
                         grid: { drawOnChartArea: false } },
            },
        },
    });

    const folders = data.folders.listed.slice(0, 30);
    const folderChart = document.getElementById('chart-folders');
    if (folderChart)
        folderChart.parentElement.style.height = (60 + 26 * folders.length) + 'px';
    draw('chart-folders', {
        type: 'bar',
        data: {
            labels: folders.map(f => f.folder),
            datasets: [{ label: 'yield %', data: folders.map(f => 100 * f.passed / f.inputs),
                         backgroundColor: folders.map(f => f.passed < f.inputs ? failColour : passColour) }],
        },
        options: { indexAxis: 'y', scales: { x: { min: 0, max: 100, title: axisTitle('yield %') } } },
    });

    function histogram(id, figures, colour, title) {
        const labels = figures.bins.map((_, i) => {
            const low = figures.binStart + i * figures.binWidth;
            return figures.binWidth === 1 ? String(low) : low + '..' + (low + figures.binWidth - 1);
        });
        draw(id, {
            type: 'bar',
            data: { labels: labels, datasets: [{ label: 'modules', data: figures.bins, backgroundColor: colour,
                                                 barPercentage: 1, categoryPercentage: 1 }] },
            options: { scales: { x: { title: axisTitle(title) }, y: { beginAtZero: true, title: axisTitle('modules') } } },
        });
    }
    for (const point of data.codes) {
        if (point.count > 0)
            histogram('chart-code-' + point.point, point, passColour, 'code');
    }
    if (data.offBy.count > 0)
        histogram('chart-off-by', data.offBy, failColour, 'stored minus computed checksum');

    if (data.awb.count > 0) {
        const most = Math.max(...data.awb.cells.map(c => c[2]));
        draw('chart-awb', {
            type: 'bubble',
            data: { datasets: [{ label: 'modules',
                                 data: data.awb.cells.map(c => ({ x: c[0], y: c[1], r: 2 + 10 * Math.sqrt(c[2] / most),
                                                                  count: c[2] })),
                                 backgroundColor: 'rgba(46, 134, 193, 0.5)', borderColor: passColour }] },
            options: {
                scales: { x: { title: axisTitle('first word / second word') },
                          y: { title: axisTitle('third word / second word') } },
                plugins: { tooltip: { callbacks: { label: c => c.raw.count + ' modules near (' +
                                                               c.raw.x.toFixed(3) + ', ' + c.raw.y.toFixed(3) + ')' } } },
            },
        });
    }
})();
