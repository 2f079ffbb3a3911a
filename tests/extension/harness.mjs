// What the browser tests share: a real "palisor serve" in a throwaway home on
// 127.0.0.1:7878 with a test client of its own, small login pages served
// from 127.0.0.1 on two ports (two origins), and helpers that find the
// extension's controls and wait for them. The tests run inside a private
// network namespace (run-browser-tests), so the app meets no other.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

const password = 'correct horse';
const APP = 'http://127.0.0.1:7878';

// Waiting without timed assertions: look again until it holds.
export async function until(what, check) {
  for (let round = 0; round < 400; round++) {
    const value = await check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`gave up waiting for ${what}`);
}

// ---- The app

export class App {
  constructor(binary) {
    this.binary = binary;
    this.home = fs.mkdtempSync(path.join(os.tmpdir(), 'palisor-extension-'));
    this.env = { ...process.env, HOME: this.home, XDG_DATA_HOME: path.join(this.home, 'data') };
    this.token = '';  // the test's own client, paired by code
  }

  // palisor with these arguments, run to its end.
  run(args, input = '') {
    const result = spawnSync(this.binary, args, { env: this.env, input, encoding: 'utf8' });
    assert.equal(result.status, 0, `palisor ${args.join(' ')}: ${result.stderr}`);
    return result.stdout;
  }

  // A new vault, served; the test's client paired with the code it shows.
  async start() {
    this.run(['init', '--iterations', '1000', '--password-stdin'], password + '\n');
    this.out = '';
    this.process = spawn(this.binary, ['serve', '--password-stdin'], { env: this.env });
    this.process.stdout.on('data', (chunk) => (this.out += chunk));
    this.process.stderr.on('data', (chunk) => (this.out += chunk));
    this.type(password);
    const code = await until('the pairing code', () => /Pairing code: (\d{6})/.exec(this.out)?.[1]);
    const paired = await fetch(APP + '/v1/pair', {
      method: 'POST',
      body: JSON.stringify({ kind: 'cli', code, name: 'browser test' }),
    });
    this.token = (await paired.json()).token;
    assert.ok(this.token);
  }

  // One console line, as the user types it.
  type(line) {
    this.process.stdin.write(line + '\n');
  }

  async api(method, route, body) {
    const response = await fetch(APP + route, {
      method,
      headers: { Authorization: 'Bearer ' + this.token, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, json: await response.json().catch(() => null) };
  }

  async addLogin(fields) {
    const reply = await this.api('POST', '/v1/items', fields);
    assert.equal(reply.status, 201);
    return reply.json.id;
  }

  // The app writes what it holds (last-use times) as it ends on SIGTERM, so
  // its home is removed only once it has exited.
  async stop() {
    const app = this.process;
    if (app && app.exitCode === null && app.signalCode === null) {
      const ended = new Promise((resolve) => app.once('exit', resolve));
      app.kill('SIGTERM');
      await ended;
    }
    // The browser's profile is in it too, and a helper process of the browser
    // may still be writing there for a moment after it closed.
    fs.rmSync(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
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

const plainForm = `
  <form action="/signed-in" method="post">
    <label>User <input id="username" name="user_login"></label>
    <label>Team <input id="team" name="team"></label>
    <label>Password <input id="password" name="pass" type="password"></label>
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
    // Added by a script, with no autocomplete hints: the user name is found by its name.
    '/late.html': page(`<h1>Later</h1><div id="later"></div><script>
      setTimeout(()=>{document.getElementById('later').innerHTML=${JSON.stringify(plainForm)}},50)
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

function listen(content) {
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

// The pages from two ports: `site` and `other` are two origins.
export async function servePages() {
  let otherPort = 0;
  const first = await listen(() => pages(otherPort));
  const second = await listen(() => pages(first.address().port));
  otherPort = second.address().port;
  return {
    port: first.address().port,
    site: `http://127.0.0.1:${first.address().port}`,
    other: `http://127.0.0.1:${otherPort}`,
    close() {
      first.close();
      second.close();
    },
  };
}

// ---- The extension's controls

// The extension's element with the given role, inside its shadow root.
export function ours(role, extra = '') {
  return `>>> [data-palisor="${role}"]${extra}`;
}

// Waits for it to show: changes inside a shadow root are seen only by
// looking at every frame, not by watching the document.
export function shows(frame, role, extra = '') {
  return frame.waitForSelector(ours(role, extra), { visible: true });
}

export async function openMenu(frame, fieldRole) {
  const button = await shows(frame, 'inline-button', `[data-field-role="${fieldRole}"]`);
  await button.click();
}

export async function pick(frame, itemId) {
  const option = await shows(frame, 'login-option', `[data-item-id="${itemId}"]`);
  await option.click();
}

export const valueOf = (frame, selector) => frame.$eval(selector, (input) => input.value);
// Fills come back from the app: wait until the field holds something.
export const filled = (frame, selector) =>
  until(`a value in ${selector}`, () => valueOf(frame, selector));
