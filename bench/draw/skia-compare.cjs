// SPDX-License-Identifier: MIT
// The busy room's scene painted by Skia (through the npm package @napi-rs/canvas), for the side by
// side figures of bench/README.md. Run bench_draw_compare --benchmark_filter=PicturesAgree first: it
// writes the scene's geometry and the canvas's picture into <folder> (by default the system's
// temporary folder's vorel-paint-compare/). Then:
//
//   npm install --prefix <somewhere> @napi-rs/canvas
//   NODE_PATH=<somewhere>/node_modules node bench/draw/skia-compare.cjs [--one-thread] [folder]
//
// Prints the time of painting the scene on one thread and in bands on one worker thread per core
// (median of rotated runs), and how far Skia's picture is from the canvas's. --one-thread leaves
// out the bands, which take minutes and load every core without being faster.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { createCanvas, loadImage } = require('@napi-rs/canvas');

const WIDTH = 1920;
const HEIGHT = 1080;
const RUNS = 7;

function paint(context, shapes) {
    context.lineCap = 'round';
    context.lineJoin = 'round';
    for (const shape of shapes) {
        const colour = shape.colour;
        const alpha = ((colour >>> 24) & 255) / 255;
        const style = `rgba(${(colour >>> 16) & 255},${(colour >>> 8) & 255},${colour & 255},${alpha})`;
        context.beginPath();
        for (const points of shape.subpaths) {
            context.moveTo(points[0], points[1]);
            for (let i = 2; i < points.length; i += 2)
                context.lineTo(points[i], points[i + 1]);
            if (shape.width < 0)
                context.closePath();
        }
        if (shape.width >= 0) {
            context.strokeStyle = style;
            context.lineWidth = shape.width;
            context.stroke();
        } else {
            context.fillStyle = style;
            context.fill(shape.evenOdd ? 'evenodd' : 'nonzero');
        }
    }
}

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
}

if (!isMainThread) {
    // One band of the picture, painted whenever the main thread asks.
    const { shapes, top, bottom } = workerData;
    const canvas = createCanvas(WIDTH, bottom - top);
    const context = canvas.getContext('2d');
    parentPort.on('message', () => {
        context.setTransform(1, 0, 0, 1, 0, 0);
        context.clearRect(0, 0, WIDTH, bottom - top);
        context.translate(0, -top);
        paint(context, shapes);
        parentPort.postMessage('done');
    });
    return;
}

async function main() {
    const options = process.argv.slice(2);
    const oneThreadOnly = options.includes('--one-thread');
    const folder = options.find((option) => !option.startsWith('--')) || path.join(os.tmpdir(), 'vorel-paint-compare');
    const shapes = JSON.parse(fs.readFileSync(path.join(folder, 'scene.json'), 'utf8'));
    const canvas = createCanvas(WIDTH, HEIGHT);
    const context = canvas.getContext('2d');
    const paintOnce = () => {
        context.setTransform(1, 0, 0, 1, 0, 0);
        context.clearRect(0, 0, WIDTH, HEIGHT);
        paint(context, shapes);
        // Skia may defer the work until the pixels are read.
        context.getImageData(0, 0, 1, 1);
    };

    const threads = oneThreadOnly ? 0 : os.availableParallelism ? os.availableParallelism() : os.cpus().length;
    const workers = [];
    for (let band = 0; band < threads; ++band) {
        const top = Math.floor((HEIGHT * band) / threads), bottom = Math.floor((HEIGHT * (band + 1)) / threads);
        workers.push(new Worker(__filename, { workerData: { shapes, top, bottom } }));
    }
    const paintInBands = () =>
        Promise.all(workers.map((worker) => new Promise((done) => {
            worker.once('message', done);
            worker.postMessage('go');
        })));

    // Warm up both, then alternate them.
    paintOnce();
    await paintInBands();
    const oneCore = [], allCores = [];
    for (let run = 0; run < RUNS; ++run) {
        const order = oneThreadOnly ? ['one'] : run % 2 === 0 ? ['one', 'all'] : ['all', 'one'];
        for (const which of order) {
            const start = process.hrtime.bigint();
            if (which === 'one')
                paintOnce();
            else
                await paintInBands();
            const milliseconds = Number(process.hrtime.bigint() - start) / 1e6;
            (which === 'one' ? oneCore : allCores).push(milliseconds);
        }
    }
    for (const worker of workers)
        await worker.terminate();

    // The pictures, compared on premultiplied channels as the C++ benchmark compares them.
    paintOnce();
    const skia = context.getImageData(0, 0, WIDTH, HEIGHT).data;
    fs.writeFileSync(path.join(folder, 'skia.png'), canvas.toBuffer('image/png'));
    const oursImage = await loadImage(fs.readFileSync(path.join(folder, 'ours.png')));
    const oursCanvas = createCanvas(WIDTH, HEIGHT);
    const oursContext = oursCanvas.getContext('2d');
    oursContext.drawImage(oursImage, 0, 0);
    const ours = oursContext.getImageData(0, 0, WIDTH, HEIGHT).data;
    let sum = 0, far = 0;
    for (let i = 0; i < ours.length; i += 4) {
        const a = ours[i + 3], b = skia[i + 3];
        let largest = Math.abs(a - b);
        sum += largest;
        for (let c = 0; c < 3; ++c) {
            const delta = Math.abs(Math.round((ours[i + c] * a) / 255) - Math.round((skia[i + c] * b) / 255));
            sum += delta;
            largest = Math.max(largest, delta);
        }
        if (largest > 32)
            ++far;
    }
    const pixels = WIDTH * HEIGHT;
    const records = 11000;
    console.log(`skia one core: ${median(oneCore).toFixed(1)} ms (${((median(oneCore) * 1000) / records).toFixed(1)} us per record), runs ${oneCore.map((v) => v.toFixed(0)).join(' ')}`);
    if (!oneThreadOnly)
        console.log(`skia ${threads} bands on ${threads} threads: ${median(allCores).toFixed(1)} ms, runs ${allCores.map((v) => v.toFixed(0)).join(' ')}`);
    console.log(`picture against ours: mean channel delta ${(sum / (4 * pixels)).toFixed(3)} of 255, far pixels ${((100 * far) / pixels).toFixed(3)} %`);
}

main();
