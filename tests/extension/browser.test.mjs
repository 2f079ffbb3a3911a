// The browser extension in headless Chromium against the real app: a
// "palisor serve" in a throwaway home on 127.0.0.1:7878, and small login
// pages served from 127.0.0.1 on ports of their own. The tests use the
// extension as a person would: the popup's Connect button, the button in a
// field, the menu, the save bar. Run inside a private network namespace
// (see run-browser-tests), so the app meets no other on its port.
//
// Usage: node browser.test.mjs PALISOR_BINARY EXTENSION_DIR
// PALISOR_EXTENSION_SCREENSHOTS=DIR also writes the screenshots of the README.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [palisorBinary, extensionDir] = process.argv.slice(2).map((p) => path.resolve(p));
const screenshots = process.env.PALISOR_EXTENSION_SCREENSHOTS;
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
const password = 'correct horse';
const APP = 'http://127.0.0.1:7878';

// ---- Waiting without timed assertions: look again until it holds.

async function until(what, check) {
  for (let round = 0; round < 400; round++) {
    const value = await check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`gave up waiting for ${what}`);
}

// ---- The app

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'palisor-extension-'));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data') };

function palisor(args, input = '') {
  const result = spawnSync(palisorBinary, args, { env, input, encoding: 'utf8' });
  assert.equal(result.status, 0, `palisor ${args.join(' ')}: ${result.stderr}`);
  return result.stdout;
}

class App {
  start() {
    this.out = '';
    this.process = spawn(palisorBinary, ['serve', '--password-stdin'], { env });
    this.process.stdout.on('data', (chunk) => (this.out += chunk));
    this.process.stderr.on('data', (chunk) => (this.out += chunk));
    this.type(password);
    return until('the pairing code', () => /Pairing code: (\d{6})/.exec(this.out)?.[1]);
  }
  // One console line, as the user types it.
  type(line) {
    this.process.stdin.write(line + '\n');
  }
  stop() {
    this.process?.kill('SIGTERM');
  }
}

const app = new App();
let token = '';  // the test's own client, paired by code

async function api(method, route, body) {
  const response = await fetch(APP + route, {
    method,
    headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, json: await response.json().catch(() => null) };
}

async function status() {
  return (await api('GET', '/v1/status')).json;
}

async function addLogin(fields) {
  const reply = await api('POST', '/v1/items', fields);
  assert.equal(reply.status, 201);
  return reply.json.id;
}

// ---- The pages

const loginForm = (extra = '') => `
  <form action="/signed-in" method="post">
    <label>Email <input id="username" name="username" type="email" autocomplete="username"></label>
    <label>Password <input id="password" name="password" type="password"
      autocomplete="current-password"></label>
    ${extra}
    <button id="submit">Sign in</button>
  </form>`;

// Every page notes the input and change events its fields receive.
const page = (body) => `<!doctype html><html><head><meta charset="utf-8"><title>Sign in</title>
  <style>body{font:15px system-ui;margin:40px}label{display:block;margin:10px 0}
  input{display:block;width:280px;padding:8px;margin-top:4px}</style>
  <script>window.seen=[];for(const k of['input','change'])document.addEventListener(k,
  e=>seen.push(k+':'+e.target.id),true)</script></head><body>${body}</body></html>`;

function pages(otherPort) {
  return {
    '/login.html': page(`<h1>Example Mail</h1>${loginForm()}`),
    '/late.html': page(`<h1>Later</h1><div id="later"></div><script>
      setTimeout(()=>{document.getElementById('later').innerHTML=${JSON.stringify(loginForm())}},50)
      </script>`),
    '/frame.html': page(`<h1>Framed</h1><iframe src="/login.html" width="420" height="300"></iframe>`),
    '/cross.html': page(`<h1>Cross</h1>${loginForm()}
      <iframe src="http://127.0.0.1:${otherPort}/login.html" width="420" height="300"></iframe>`),
    '/otp.html': page(`<h1>Second step</h1><form action="/signed-in" method="post">
      <label>Code <input id="code" name="code" autocomplete="one-time-code" inputmode="numeric"></label>
      <button>Verify</button></form>`),
    '/signup.html': page(`<h1>Join</h1><form action="/signed-in" method="post">
      <label>Name <input id="username" name="username"></label>
      <label>Password <input id="password" name="password" type="password"></label>
      <label>Again <input id="again" name="again" type="password"></label>
      <button>Create account</button></form>`),
    '/signed-in': page('<h1>Welcome</h1><p>You are signed in.</p>'),
  };
}

function serve(content) {
  const server = http.createServer((request, response) => {
    request.resume();
    request.on('end', () => {
      const body = content()[request.url.split('?')[0]];
      response.writeHead(body ? 200 : 404, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(body ?? 'not found');
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// ---- The browser

let browser;
let extensionId;
const workerLog = [];
let site;  // http://127.0.0.1:<port>
let other;  // the same pages from another origin
let newSite;  // a host of its own for saving, reached over plain http
const servers = [];

async function open(url) {
  const tab = await browser.newPage();
  await tab.goto(url);
  return tab;
}

// The extension's element with the given role, inside its shadow root.
function ours(role, extra = '') {
  return `>>> [data-palisor="${role}"]${extra}`;
}

// Waits for it to show: changes inside a shadow root are seen only by
// looking at every frame, not by watching the document.
function shows(frame, role, extra = '') {
  return frame.waitForSelector(ours(role, extra), { visible: true });
}

async function openMenu(frame, fieldRole) {
  const button = await shows(frame, 'inline-button', `[data-field-role="${fieldRole}"]`);
  await button.click();
}

async function pick(frame, itemId) {
  const option = await shows(frame, 'login-option', `[data-item-id="${itemId}"]`);
  await option.click();
}

const valueOf = (frame, selector) => frame.$eval(selector, (input) => input.value);
// Fills come back from the app: wait until the field holds something.
const filled = (frame, selector) => until(`a value in ${selector}`, () => valueOf(frame, selector));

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
  palisor(['init', '--iterations', '1000', '--password-stdin'], password + '\n');
  const code = await app.start();
  const paired = await fetch(APP + '/v1/pair', {
    method: 'POST',
    body: JSON.stringify({ kind: 'cli', code, name: 'browser test' }),
  });
  token = (await paired.json()).token;
  assert.ok(token);
  mail = await addLogin({ title: 'Example Mail', url: 'http://127.0.0.1/', username: 'alice@example.com',
    password: 'Alice-Password-1' });
  bank = await addLogin({ title: 'Example Bank', url: '127.0.0.1', username: 'bob',
    password: 'Bob-Password-2', totp: 'otpauth://totp/Bank:bob?secret=JBSWY3DPEHPK3PXP&issuer=Bank' });

  let otherPort = 0;
  servers.push(await serve(() => pages(otherPort)));
  servers.push(await serve(() => pages(servers[0].address().port)));
  otherPort = servers[1].address().port;
  site = `http://127.0.0.1:${servers[0].address().port}`;
  other = `http://127.0.0.1:${otherPort}`;
  newSite = `http://newsite.test:${servers[0].address().port}`;

  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    pipe: true,
    enableExtensions: [extensionDir],
    userDataDir: path.join(home, 'chromium'),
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
  const worker = await target.worker();
  worker.on('console', (message) => workerLog.push(message.text()));
});

after(async () => {
  await browser?.close();
  for (const server of servers) server.close();
  app.stop();
  fs.rmSync(home, { recursive: true, force: true });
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
  const tab = await open(`${site}/login.html`);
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

test('fills a form that a script adds later', async () => {
  const tab = await open(`${site}/late.html`);
  await openMenu(tab, 'password');
  await pick(tab, bank);
  assert.equal(await filled(tab, '#password'), 'Bob-Password-2');
  assert.equal(await valueOf(tab, '#username'), 'bob');
  await tab.close();
});

test('fills inside a frame of the same origin', async () => {
  const tab = await open(`${site}/frame.html`);
  const frame = await (await tab.waitForSelector('iframe')).contentFrame();
  await openMenu(frame, 'username');
  await pick(frame, mail);
  assert.equal(await filled(frame, '#password'), 'Alice-Password-1');
  await tab.close();
});

test('never acts in a frame from another origin', async () => {
  const tab = await open(`${site}/cross.html`);
  await shows(tab, 'inline-button');  // the top page's own form
  await until('the refusal of the framed page', () =>
    workerLog.some((line) => line.includes('another origin') && line.includes(other)),
  );
  const frame = await (await tab.waitForSelector('iframe')).contentFrame();
  assert.equal(await frame.$('[data-palisor="root"]'), null);
  await tab.close();
});

test('fills a one-time code', async () => {
  const before = (await api('GET', `/v1/items/${bank}/totp`)).json.code;
  const tab = await open(`${site}/otp.html`);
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
  const tab = await open(`${site}/signup.html`);
  await openMenu(tab, 'new-password');
  await (await shows(tab, 'generate-option')).click();
  const generated = await filled(tab, '#password');
  assert.equal(generated.length, 20);
  assert.equal(await valueOf(tab, '#again'), generated);
  await tab.close();
});

test('honours the app switching generated passwords off', async () => {
  palisor(['settings', 'autofill.generate', 'off']);
  const tab = await open(`${site}/signup.html`);
  await shows(tab, 'inline-button', '[data-field-role="username"]');
  assert.equal(await tab.$(ours('inline-button', '[data-field-role="new-password"]')), null);
  await tab.close();
});

test('says the app is locked and offers nothing else', async () => {
  app.type('lock');
  await until('the lock', async () => (await status()).locked);
  const tab = await open(`${site}/login.html`);
  await openMenu(tab, 'username');
  const message = await shows(tab, 'menu-message');
  assert.match(await message.evaluate((node) => node.textContent), /locked/);
  assert.equal(await tab.$(ours('login-option')), null);
  await tab.close();
});

test('says a revoked connection is revoked and connects again', async () => {
  const clientsFile = path.join(env.XDG_DATA_HOME, 'Palisor', 'clients.json');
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
