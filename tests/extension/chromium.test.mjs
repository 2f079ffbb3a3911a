// The browser extension in headless Chromium against the real app (see
// harness.mjs). The tests use the extension as a person would: the popup's
// Connect button, the button in a field, the menu, the save bar.
//
// Usage: node chromium.test.mjs PALISOR_BINARY EXTENSION_DIR
// PALISOR_EXTENSION_SCREENSHOTS=DIR also writes the screenshots of the README.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { App, filled, openMenu, ours, pick, servePages, shows, until, valueOf } from './harness.mjs';

const [palisorBinary, extensionDir] = process.argv.slice(2).map((p) => path.resolve(p));
const screenshots = process.env.PALISOR_EXTENSION_SCREENSHOTS;
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
const app = new App(palisorBinary);
const api = (...args) => app.api(...args);

// ---- The browser

let browser;
let extensionId;
const workerLog = [];
let pages;  // pages.site and pages.other: two origins
let newSite;  // a host of its own for saving, reached over plain http

async function open(url) {
  const tab = await browser.newPage();
  await tab.goto(url);
  return tab;
}

async function popup() {
  const tab = await browser.newPage();
  await tab.setViewport({ width: 340, height: 200 });
  await tab.goto(`chrome-extension://${extensionId}/popup.html`);
  return tab;
}

async function popupSays(tab, text) {
  await tab.waitForFunction(
    (wanted) => document.querySelector('[data-palisor="popup-status"]').textContent.includes(wanted),
    {},
    text,
  );
}

async function shoot(tab, name, clip) {
  if (!screenshots) return;
  fs.mkdirSync(screenshots, { recursive: true });
  await tab.screenshot({ path: path.join(screenshots, name), clip });
}

async function connect(tab, screenshot) {
  await (await tab.waitForSelector('[data-palisor="connect"]:not([hidden])')).click();
  const shown = await tab.waitForSelector('[data-palisor="request-id"]:not(:empty)');
  const requestId = await shown.evaluate((node) => node.textContent);
  assert.match(requestId, /^[0-9A-F-]{36}$/);
  if (screenshot) await shoot(tab, screenshot);
  app.type(`approve ${requestId}`);
  await popupSays(tab, 'Connected.');
}

let mail;
let bank;

before(async () => {
  await app.start();
  mail = await app.addLogin({ title: 'Example Mail', url: 'http://127.0.0.1/',
    username: 'alice@example.com', password: 'Alice-Password-1' });
  bank = await app.addLogin({ title: 'Example Bank', url: '127.0.0.1', username: 'bob',
    password: 'Bob-Password-2', totp: 'otpauth://totp/Bank:bob?secret=JBSWY3DPEHPK3PXP&issuer=Bank' });
  pages = await servePages();
  newSite = `http://newsite.test:${pages.port}`;

  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    pipe: true,
    enableExtensions: [extensionDir],
    userDataDir: path.join(app.home, 'chromium'),
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--host-resolver-rules=MAP newsite.test 127.0.0.1',
    ],
  });
  const target = await browser.waitForTarget(
    (t) => t.type() === 'service_worker' && t.url().endsWith('/background.js'),
  );
  extensionId = new URL(target.url()).host;
  // The browser may stop an idle worker and start a new one: listen to each.
  const listen = async (worker) => worker?.on('console', (message) => workerLog.push(message.text()));
  await listen(await target.worker());
  browser.on('targetcreated', async (created) => {
    if (created.type() === 'service_worker') await listen(await created.worker());
  });
});

after(async () => {
  await browser?.close();
  pages?.close();
  await app.stop();
});

test('connects once the request is approved in the app', async () => {
  const tab = await popup();
  await popupSays(tab, 'not connected');
  await popupSays(tab, 'vault “Main”');
  await connect(tab, 'extension-popup-request.png');
  await shoot(tab, 'extension-popup.png');
  await tab.close();
});

test('fills a plain login form, and the page sees input and change events', async () => {
  const tab = await open(`${pages.site}/login.html`);
  await openMenu(tab, 'username');
  await shows(tab, 'login-option', `[data-item-id="${bank}"]`);
  await shoot(tab, 'extension-menu.png', { x: 0, y: 0, width: 420, height: 320 });
  await pick(tab, mail);
  assert.equal(await filled(tab, '#password'), 'Alice-Password-1');
  assert.equal(await valueOf(tab, '#username'), 'alice@example.com');
  const seen = await tab.evaluate(() => window.seen);
  for (const wanted of ['input:username', 'change:username', 'input:password', 'change:password'])
    assert.ok(seen.includes(wanted), `${wanted} in ${seen}`);
  await tab.close();
});

test('fills a form that a script adds later, finding the user name by its name', async () => {
  const tab = await open(`${pages.site}/late.html`);
  await openMenu(tab, 'password');
  await pick(tab, bank);
  assert.equal(await filled(tab, '#password'), 'Bob-Password-2');
  assert.equal(await valueOf(tab, '#username'), 'bob');
  await tab.close();
});

test('fills inside a frame of the same origin', async () => {
  const tab = await open(`${pages.site}/frame.html`);
  const frame = await (await tab.waitForSelector('iframe')).contentFrame();
  await openMenu(frame, 'username');
  await pick(frame, mail);
  assert.equal(await filled(frame, '#password'), 'Alice-Password-1');
  await tab.close();
});

test('never acts in a frame from another origin', async () => {
  const tab = await open(`${pages.site}/cross.html`);
  await shows(tab, 'inline-button');  // the top page's own form
  await until('the refusal of the framed page', () =>
    workerLog.some((line) => line.includes('another origin') && line.includes(pages.other)),
  );
  const frame = await (await tab.waitForSelector('iframe')).contentFrame();
  assert.equal(await frame.$('[data-palisor="root"]'), null);
  await tab.close();
});

test('fills a one-time code', async () => {
  const before = (await api('GET', `/v1/items/${bank}/totp`)).json.code;
  const tab = await open(`${pages.site}/otp.html`);
  await openMenu(tab, 'one-time-code');
  assert.equal(await tab.$(ours('login-option', `[data-item-id="${mail}"]`)), null);
  await pick(tab, bank);
  const code = await filled(tab, '#code');
  const after = (await api('GET', `/v1/items/${bank}/totp`)).json.code;
  assert.ok(code === before || code === after, `${code} is ${before} or ${after}`);
  await tab.close();
});

async function signIn(url, username, secret) {
  const tab = await open(url);
  await tab.type('#username', username);
  await tab.type('#password', secret);
  await Promise.all([tab.waitForNavigation(), tab.click('#submit')]);
  return tab;
}

async function newSiteLogins() {
  return (await api('GET', '/v1/items?url=' + encodeURIComponent(newSite))).json;
}

test('offers to save a new login after the form is sent, and saves on the click', async () => {
  const tab = await signIn(`${newSite}/login.html`, 'carol@example.com', 'Carol-Password-1');
  assert.deepEqual(await newSiteLogins(), []);  // nothing before the click
  await (await shows(tab, 'save-confirm')).click();
  const message = await shows(tab, 'save-message');
  assert.match(await message.evaluate((node) => node.textContent), /Saved “newsite\.test”/);
  const [saved] = await newSiteLogins();
  assert.equal(saved.username, 'carol@example.com');
  assert.equal((await api('GET', `/v1/items/${saved.id}`)).json.password, 'Carol-Password-1');
  await tab.close();
});

test('offers to update the login when the password changed', async () => {
  const tab = await signIn(`${newSite}/login.html`, 'carol@example.com', 'Carol-Password-2');
  await (await shows(tab, 'update-confirm')).click();
  await shows(tab, 'save-message');
  const logins = await newSiteLogins();
  assert.equal(logins.length, 1);
  assert.equal((await api('GET', `/v1/items/${logins[0].id}`)).json.password, 'Carol-Password-2');
  await tab.close();
});

test('asks before filling a page sent over plain http', async () => {
  const [saved] = await newSiteLogins();
  const tab = await open(`${newSite}/login.html`);
  await openMenu(tab, 'password');
  await pick(tab, saved.id);
  assert.equal(await valueOf(tab, '#password'), '');
  await (await shows(tab, 'http-fill-confirm')).click();
  assert.equal(await filled(tab, '#password'), 'Carol-Password-2');
  await tab.close();
});

test('generates a password for both fields of a sign-up form', async () => {
  const tab = await open(`${pages.site}/signup.html`);
  await openMenu(tab, 'new-password');
  await (await shows(tab, 'generate-option')).click();
  const generated = await filled(tab, '#password');
  assert.equal(generated.length, 20);
  assert.equal(await valueOf(tab, '#again'), generated);
  await tab.close();
});

test('honours the app switching generated passwords off', async () => {
  app.run(['settings', 'autofill.generate', 'off']);
  const tab = await open(`${pages.site}/signup.html`);
  await shows(tab, 'inline-button', '[data-field-role="username"]');
  assert.equal(await tab.$(ours('inline-button', '[data-field-role="new-password"]')), null);
  await tab.close();
});

test('says the app is locked and offers nothing else', async () => {
  app.type('lock');
  await until('the lock', async () => (await api('GET', '/v1/status')).json.locked);
  const tab = await open(`${pages.site}/login.html`);
  await openMenu(tab, 'username');
  const message = await shows(tab, 'menu-message');
  assert.match(await message.evaluate((node) => node.textContent), /locked/);
  assert.equal(await tab.$(ours('login-option')), null);
  await tab.close();
});

test('says a revoked connection is revoked and connects again', async () => {
  const clientsFile = path.join(app.env.XDG_DATA_HOME, 'Palisor', 'clients.json');
  const clients = () => JSON.parse(fs.readFileSync(clientsFile, 'utf8'));
  const extension = clients().find((client) => client.kind === 'extension');
  app.type(`revoke ${extension.id}`);
  await until('the revocation', () => !clients().some((client) => client.id === extension.id));

  const tab = await popup();
  await popupSays(tab, 'revoked');
  await connect(tab);
  await popupSays(tab, 'locked');
  await tab.close();
});
