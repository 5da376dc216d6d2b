// Uses the app in headless Chromium as a person does: types one reading,
// uploads a station file and a broken one, and checks what the page shows
// against the values computed with wbgt() (expected.json, written by
// fixtures.R). Saves screenshots. Environment: APP_URL, FIXTURES (the
// folder of fixtures.R), SHOTS (the screenshots' folder), CHROMIUM.
'use strict';
const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');

const url = process.env.APP_URL;
const fixtures = process.env.FIXTURES;
const shots = process.env.SHOTS;
const expected = JSON.parse(fs.readFileSync(path.join(fixtures, 'expected.json'), 'utf8'));

const results = [];
async function scenario(name, fn) {
  try {
    await fn();
    results.push([name, null]);
    console.log(`ok    ${name}`);
  } catch (e) {
    results.push([name, e]);
    console.log(`FAIL  ${name}: ${e.message}`);
  }
}
function check(ok, message) { if (!ok) throw new Error(message); }

// A fresh page of the app, recording every request it makes.
async function openApp(browser, width = 1280) {
  const page = await browser.newPage();
  await page.setViewport({ width, height: 900 });
  page.requests = [];
  page.on('request', (r) => page.requests.push(r.url()));
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(url, { waitUntil: 'networkidle0' });
  await page.waitForFunction(() => window.Shiny && Shiny.shinyapp && Shiny.shinyapp.isConnected());
  return page;
}

// Replaces the text of a field as a person does: select all, type.
async function typeInto(page, selector, text) {
  await page.click(selector, { clickCount: 3 });
  await page.keyboard.down('Control');
  await page.keyboard.press('a');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  await page.type(selector, String(text));
  await page.keyboard.press('Tab');
}

// The text of a results table: rows of cells, the header first.
async function tableCells(page, selector) {
  return page.$$eval(`${selector} tr`, (rows) =>
    rows.map((r) => Array.from(r.children, (c) => c.textContent.trim())));
}

async function showTab(page, name) {
  const [link] = await page.$$(`xpath/.//a[contains(., '${name}')]`);
  await link.click();
}

(async () => {
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--no-first-run'],
  });
  try {
    await scenario('one reading shows the WBGT of wbgt() on the same inputs', async () => {
      const page = await openApp(browser);
      const r = expected.reading;
      await typeInto(page, '#reading-date', r.date);
      await typeInto(page, '#reading-time', r.time);
      await page.select('#reading-tz', r.tz);
      await typeInto(page, '#reading-latitude', r.latitude);
      await typeInto(page, '#reading-longitude', r.longitude);
      await typeInto(page, '#reading-elevation', r.elevation);
      await typeInto(page, '#reading-solar', r.solar);
      await typeInto(page, '#reading-averaging', r.averaging);
      await typeInto(page, '#reading-air_temperature', r.air_temperature);
      await page.select('#reading-air_temperature_unit', 'F');
      await typeInto(page, '#reading-humidity_value', r.humidity);
      await typeInto(page, '#reading-wind_speed', r.wind_speed);
      await page.select('#reading-wind_speed_unit', 'mph');
      await typeInto(page, '#reading-wind_height', r.wind_height);
      // the pressure stays empty: the page takes it from the elevation
      await page.focus('#reading-compute');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#wbgt-value');
      const shown = await page.$eval('#wbgt-value', (e) => Number(e.dataset.value));
      const text = await page.$eval('#reading-result', (e) => e.innerText);
      const fields = await page.$$eval('[id^="reading-"]', (es) =>
        es.map((e) => `${e.id}=${e.value}`).join(' '));
      check(shown === expected.reading_wbgt,
            `WBGT ${shown} on the page, ${expected.reading_wbgt} from wbgt(); fields ${fields}; page ${text}`);
      check(text.includes(`${expected.reading_wbgt.toFixed(1)} °F`), `no rounded WBGT in: ${text}`);
      check(/standard atmosphere/.test(text), 'the page does not say where the pressure came from');
      check(/work/i.test(text), 'no work/rest advice on the page');
      await page.screenshot({ path: path.join(shots, 'reading.png'), fullPage: true });
      const foreign = page.requests.filter((u) => !u.startsWith(url) && !u.startsWith('data:'));
      check(foreign.length === 0, `requests outside the app: ${foreign.join(', ')}`);
      check(page.errors.length === 0, `script errors: ${page.errors.join('; ')}`);
      await page.close();
    });

    await scenario('a station file in °F, mph and inHg gives the rows of wbgt() and its failed rows', async () => {
      const page = await openApp(browser);
      await showTab(page, 'Station file');
      const upload = await page.$('#file-upload');
      await upload.uploadFile(path.join(fixtures, 'station.csv'));
      await page.waitForSelector('#file-col_air_temperature');
      const units = await page.evaluate(() => ['air_temperature', 'dew_point', 'wind_speed', 'pressure']
        .map((q) => document.getElementById(`file-unit_${q}`).value));
      check(units.join() === 'F,F,mph,inHg', `units guessed: ${units}`);
      await page.select('#file-tz', 'Etc/GMT+5');
      await typeInto(page, '#file-averaging', 60);
      await typeInto(page, '#file-latitude', 36.1);
      await typeInto(page, '#file-longitude', -79.95);
      await page.click('#file-compute');
      await page.waitForSelector('#failed-count', { timeout: 30000 });
      const failed = await page.$eval('#failed-count', (e) => Number(e.dataset.failed));
      check(failed === expected.station_failed, `${failed} failed rows, ${expected.station_failed} expected`);
      const rows = await tableCells(page, '#result-rows');
      const column = rows[0].indexOf('wbgt_f');
      check(column >= 0, `no wbgt_f column in ${rows[0]}`);
      expected.station_first_wbgt.forEach((want, i) => {
        const cell = rows[i + 1][column];
        const got = cell === 'NA' ? null : Number(cell);
        const same = want === null ? got === null : Math.abs(got - want) < 5e-4 * Math.abs(want);
        check(same, `row ${i + 1}: ${cell} on the page, ${want} from wbgt()`);
      });
      const messages = await page.$eval('#failed-rows', (e) => e.innerText);
      check(/missing input: air_temperature_f/.test(messages) &&
            /air_temperature_f is 200 °F/.test(messages),
            `failed rows do not name the file's column: ${messages}`);
      await page.waitForSelector('#file-plot img');
      // the download holds every row, with wbgt()'s numbers to 15 digits
      const downloads = path.join(shots, 'downloads');
      fs.rmSync(downloads, { recursive: true, force: true });
      const cdp = await page.target().createCDPSession();
      await cdp.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await page.click('#file-download');
      const saved = path.join(downloads, 'station-wbgt.csv');
      for (let i = 0; i < 100 && !fs.existsSync(saved); i++) await new Promise((r) => setTimeout(r, 100));
      check(fs.existsSync(saved), 'no station-wbgt.csv downloaded');
      const lines = fs.readFileSync(saved, 'utf8').trim().split('\n');
      check(lines.length === 49, `${lines.length - 1} rows in the download, 48 expected`);
      const header = lines[0].split(',').map((h) => h.replace(/"/g, ''));
      const first = Number(lines[1].split(',')[header.indexOf('wbgt_f')]);
      check(Math.abs(first - expected.station_first_wbgt[0]) < 1e-12 * first,
            `downloaded WBGT ${first}, ${expected.station_first_wbgt[0]} from wbgt()`);
      await page.screenshot({ path: path.join(shots, 'station.png'), fullPage: true });
      await page.setViewport({ width: 390, height: 844 });
      await page.screenshot({ path: path.join(shots, 'station-phone.png'), fullPage: true });
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      check(wide <= 390, `the phone-width page scrolls sideways (${wide} px)`);
      await page.close();
    });

    await scenario('every field, button and tab is reached by the Tab key', async () => {
      const page = await openApp(browser);
      const reached = async (count) => {
        const seen = new Set();
        for (let i = 0; i < count; i++) {
          await page.keyboard.press('Tab');
          seen.add(await page.evaluate(() => document.activeElement.id ||
            document.activeElement.textContent.trim()));
        }
        return seen;
      };
      let seen = await reached(60);
      const fields = ['date', 'time', 'tz', 'latitude', 'longitude', 'elevation', 'solar',
        'averaging', 'air_temperature', 'air_temperature_unit', 'humidity_value', 'wind_speed',
        'wind_speed_unit', 'wind_height', 'pressure', 'pressure_unit', 'compute', 'scheme',
        'workload', 'acclimatized', 'clothing'].map((f) => `reading-${f}`);
      const missed = fields.filter((f) => !seen.has(f));
      check(seen.has('Station file'), 'the tab "Station file" is not reached');
      check(missed.length === 0, `not reached by Tab: ${missed.join(', ')}`);
      await showTab(page, 'Station file');
      await page.evaluate(() => document.activeElement.blur());
      seen = await reached(40);
      const fileMissed = ['file-upload', 'file-example', 'file-tz', 'file-compute']
        .filter((f) => !seen.has(f));
      check(fileMissed.length === 0, `not reached by Tab: ${fileMissed.join(', ')}`);
      await page.close();
    });

    await scenario('a broken file gives a message on the page and the session lives on', async () => {
      const page = await openApp(browser);
      await showTab(page, 'Station file');
      const upload = await page.$('#file-upload');
      await upload.uploadFile(path.join(fixtures, 'broken.csv'));
      await page.waitForSelector('#file-file_message .app-error');
      const message = await page.$eval('#file-file_message', (e) => e.innerText);
      check(/Cannot use the file "broken.csv"/.test(message), `message: ${message}`);
      await page.screenshot({ path: path.join(shots, 'broken.png'), fullPage: true });
      // the same session still computes
      await page.click('#file-example');
      await page.waitForSelector('#file-col_air_temperature');
      await page.click('#file-compute');
      await page.waitForSelector('#failed-count', { timeout: 60000 });
      check(await page.evaluate(() => Shiny.shinyapp.isConnected()), 'the session closed');
      await page.close();
    });
  } finally {
    await browser.close();
  }
  const failed = results.filter(([, e]) => e).length;
  console.log(`${results.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
})().catch((e) => { console.error(e); process.exit(2); });
