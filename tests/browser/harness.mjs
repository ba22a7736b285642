// What the browser suites share: the programs under test (from the command
// line), temporary data folders with accounts, a running qinghe-web on a free
// port, headless Chromium, and small readers of pages, papers and PDFs.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

// --web BIN --accounts BIN --console BIN [--wine-run SCRIPT --web-exe EXE]
function programsFromArguments(argv) {
  const programs = {};
  for (let i = 0; i < argv.length; ++i) {
    const found = /^--([a-z-]+)$/.exec(argv[i]);
    if (found && i + 1 < argv.length) programs[found[1]] = argv[++i];
  }
  return programs;
}

export const programs = programsFromArguments(process.argv.slice(2));

// A data folder set by whoever runs the tests would take the programs away
// from the tests' folders.
delete process.env.QINGHE_FOLDER;

/// A password that passes every rule of the account tool.
export const PASSWORD = 'chalk-42-board';
export const DEFAULT_PASSWORD = '947';

const temporaries = [];
process.on('exit', () => {
  for (const folder of temporaries) fs.rmSync(folder, { recursive: true, force: true });
});

/// A new empty folder, removed when the suite ends.
export function tempFolder(prefix = 'qinghe-browser-') {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  temporaries.push(folder);
  return folder;
}

/// Adds USER at LEVEL with PASSWORD to the account table of FOLDER through
/// the real account tool (which writes the default table first when there is
/// none: its accounts stay on the public password).
export function addAccount(folder, user, level, password = PASSWORD) {
  const run = spawnSync(programs.accounts, ['--folder', folder, 'add', user, level], {
    input: password + '\n',
    encoding: 'utf8',
  });
  assert.equal(run.status, 0, `qinghe-accounts add ${user}: ${run.stderr}`);
}

/// A data folder with the given accounts ([user, level, password?] each).
export function dataFolder(accounts) {
  const folder = tempFolder();
  for (const [user, level, password] of accounts) addAccount(folder, user, level, password);
  return folder;
}

/// Runs the console program on FOLDER with INPUT on standard input.
export function runConsole(folder, input, env = {}) {
  const run = spawnSync(programs.console, ['--folder', folder], {
    input,
    encoding: 'utf8',
    env: { ...process.env, ...env },
    timeout: 120_000,
  });
  assert.equal(run.status, 0, `qinghe: ${run.stderr}`);
  return run;
}

const SERVING = /正在 (https?:\/\/[^\s/]+)\/ 上服务/;

/// Starts a server: `command` is the argument list (program first); resolves
/// once its start-up line names the address it serves, with `base` (the
/// address without the last slash), `log()` (its standard error so far) and
/// `stop()` (SIGTERM; resolves with the exit status).
export function startProgram(command, { env = {}, cwd } = {}) {
  const child = spawn(command[0], command.slice(1), {
    cwd,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
    detached: true,
  });
  let log = '';
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const server = {
    log: () => log,
    exited,
    async stop(signal = 'SIGTERM') {
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid, signal);
      const timer = setTimeout(() => {
        try {
          process.kill(-child.pid, 'SIGKILL');
        } catch {}
      }, 20_000);
      const end = await exited;
      clearTimeout(timer);
      return end;
    },
  };
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {}
      reject(new Error(`no start-up line within 60 s:\n${log}`));
    }, 60_000);
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => {
      log += text;
      const found = SERVING.exec(log);
      if (found && !server.base) {
        clearTimeout(timer);
        server.base = found[1];
        resolve(server);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      if (!server.base) reject(new Error(`qinghe-web ended (${code}) before serving:\n${log}`));
    });
  });
}

/// The test build of qinghe-web on FOLDER, on a free loopback port.
export function startServer(folder, { args = [], env = {} } = {}) {
  return startProgram([programs.web, '--folder', folder, '--listen', '127.0.0.1:0', ...args], { env });
}

/// Stops SERVER and checks that it ended on its own with status 0 and that
/// its log holds none of SECRETS (passwords, cookies, tokens).
export async function stopServer(server, secrets = []) {
  const end = await server.stop();
  assert.deepEqual(end, { code: 0, signal: null }, `qinghe-web after SIGTERM:\n${server.log()}`);
  for (const secret of secrets) {
    if (secret) assert.ok(!server.log().includes(secret), `the log shows a secret (${secret.slice(0, 6)}…)`);
  }
}

function findChromium() {
  if (process.env.QINGHE_CHROMIUM) return process.env.QINGHE_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return '/usr/bin/chromium';
}

/// Headless Chromium in a profile of its own, with everything that would
/// reach the network by itself turned off.
export function launchBrowser({ insecureCerts = false } = {}) {
  const args = [
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    '--disable-gpu',
    '--disable-quic',
  ];
  // Chromium's sandbox refuses to run as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: findChromium(),
    headless: true,
    userDataDir: tempFolder('qinghe-chromium-'),
    args,
    acceptInsecureCerts: insecureCerts,
  });
}

/// A new page in a context of its own (cookies apart from every other), which
/// records the errors the page's console reports (a style sheet that the
/// page's policy blocks shows there).
export async function newTab(browser) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.problems = [];
  page.on('console', (message) => {
    // The icon that a browser asks every site for is no page's.
    if (message.type() === 'error' && !message.location()?.url?.endsWith('/favicon.ico')) {
      page.problems.push(message.text());
    }
  });
  page.on('pageerror', (error) => page.problems.push(String(error)));
  return page;
}

/// Opens URL in PAGE and gives the response.
export async function open(page, url) {
  return page.goto(url, { waitUntil: 'load' });
}

/// Clicks SELECTOR, which leads to another page, and gives its response.
export async function follow(page, selector) {
  const [response] = await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click(selector)]);
  return response;
}

/// Fills the form FORM (a selector) of PAGE with FIELDS and sends it.
export async function submit(page, form, fields) {
  for (const [name, value] of Object.entries(fields)) {
    const field = `${form} [name="${name}"]`;
    const tag = await page.$eval(field, (element) => element.tagName);
    if (tag === 'SELECT') {
      await page.select(field, value);
    } else {
      await page.$eval(field, (element) => {
        element.value = '';
      });
      await page.type(field, String(value));
    }
  }
  return follow(page, `${form} [type="submit"], ${form} button:not([type="button"])`);
}

/// Logs USER in through the login form of BASE's first page.
export async function logIn(page, base, user, password = PASSWORD) {
  await open(page, base + '/');
  return submit(page, 'form[action="/login"]', { username: user, password });
}

/// The texts of the page's <p class="message"> elements.
export function messages(page) {
  return page.$$eval('p.message', (all) => all.map((p) => p.textContent.trim()));
}

/// The NAMEs of the papers that PAGE links to (/papers/NAME), in order.
export function paperLinks(page) {
  return page.$$eval('a[href^="/papers/"]', (all) =>
    all
      .map((a) => decodeURIComponent(a.getAttribute('href').slice('/papers/'.length)))
      .filter((name) => /^\d{4}(-\d+)+$/.test(name)),
  );
}

/// The paper's NAME of a page address /papers/NAME (and after it /key).
export function paperNameOf(url) {
  const found = /\/papers\/([^/?#]+)/.exec(new URL(url).pathname);
  return found && decodeURIComponent(found[1]);
}

/// The question texts of a paper file: "1. text", an empty line, "2. text", …
/// (with CR LF line breaks where the Windows build wrote it).
export function questionsOfFile(file) {
  return fs
    .readFileSync(file, 'utf8')
    .split(/\r?\n/)
    .filter((line) => line !== '')
    .map((line) => line.slice(line.indexOf('. ') + 2));
}

/// A question as the pages show it.
export function shownOnPage(question) {
  return question.replace(/\*/g, '×').replace(/\//g, '÷').replace(/-/g, '−');
}

export function withoutWhiteSpace(text) {
  return text.replace(/\s+/g, '');
}

/// The numbered lines of a print page (paper or key), each without white space.
export function pageLines(page) {
  return page.$$eval('ol li', (all) => all.map((li) => li.textContent.replace(/\s+/g, '')));
}

const PAPER_FILE = /^(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d)(?:-(\d+))?\.txt$/;

/// What a teacher's folder holds: the names of its paper files, newest first
/// (by the time in the name, then by the number of the paper in its second:
/// the first has none, the second is -2).
export function paperFiles(folder, user) {
  const dir = path.join(folder, user);
  if (!fs.existsSync(dir)) return [];
  const key = (name) => {
    const [, time, number] = PAPER_FILE.exec(name);
    return [time, Number(number || 1)];
  };
  return fs
    .readdirSync(dir)
    .filter((name) => PAPER_FILE.test(name))
    .sort((a, b) => {
      const [ta, na] = key(a);
      const [tb, nb] = key(b);
      return ta === tb ? nb - na : ta < tb ? 1 : -1;
    });
}

/// Prints PAGE to an A4 PDF in FOLDER and gives its pages and its text, one
/// line of pdftotext's layout each, without white space, and the text of each
/// page, without white space, as `sheets`.
export async function printed(page, folder, name) {
  // The questions the page lets wrap, too long for any line: their numbers
  // stand with their starts only.
  const wrapping = await page.$$eval('li .lead', (leads) =>
    leads.flatMap((lead, i) => (lead.classList.contains('wrapping') ? [i] : [])),
  );
  const pdf = path.join(folder, name + '.pdf');
  await page.pdf({ path: pdf, format: 'A4', preferCSSPageSize: true });
  const info = spawnSync('pdfinfo', [pdf], { encoding: 'utf8' });
  assert.equal(info.status, 0, info.stderr);
  const pages = Number(/Pages:\s+(\d+)/.exec(info.stdout)[1]);
  const text = spawnSync('pdftotext', ['-layout', '-enc', 'UTF-8', pdf, '-'], { encoding: 'utf8' });
  assert.equal(text.status, 0, text.stderr);
  return {
    pages,
    lines: text.stdout.split('\n').map(withoutWhiteSpace),
    // pdftotext ends every page with a form feed.
    sheets: text.stdout.split('\f').slice(0, pages).map(withoutWhiteSpace),
    wrapping: new Set(wrapping),
  };
}

// Raw HTTP, with node's fetch: a client that keeps its cookies by hand.

/// Cookies "name=value" from the Set-Cookie headers of RESPONSE, with their
/// attributes: { name: { value, attributes: 'HttpOnly; …' } }.
export function setCookies(response) {
  const lines = response.headers.getSetCookie
    ? response.headers.getSetCookie()
    : (response.headers.get('set-cookie') || '').split(/,(?=\s*[A-Za-z_]+=)/);
  const cookies = {};
  for (const line of lines.filter(Boolean)) {
    const [pair, ...attributes] = line.split(';');
    const at = pair.indexOf('=');
    cookies[pair.slice(0, at).trim()] = { value: pair.slice(at + 1).trim(), attributes: attributes.join(';').trim() };
  }
  return cookies;
}

/// A client of BASE that keeps the cookies the server sets and follows no
/// redirect by itself.
export class Client {
  constructor(base) {
    this.base = base;
    this.cookies = {};
  }

  cookieHeader() {
    return Object.entries(this.cookies)
      .map(([name, value]) => `${name}=${value}`)
      .join('; ');
  }

  async request(method, route, { form, headers = {} } = {}) {
    const init = { method, redirect: 'manual', headers: { ...headers } };
    if (Object.keys(this.cookies).length > 0) init.headers.cookie = this.cookieHeader();
    if (form) {
      init.body = new URLSearchParams(form).toString();
      init.headers['content-type'] = 'application/x-www-form-urlencoded';
    }
    const response = await fetch(this.base + route, init);
    for (const [name, cookie] of Object.entries(setCookies(response))) {
      if (cookie.value === '' || /max-age=0|expires=thu, 01 jan 1970/i.test(cookie.attributes)) {
        delete this.cookies[name];
      } else {
        this.cookies[name] = cookie.value;
      }
    }
    response.text_ = await response.text();
    return response;
  }

  get(route, options) {
    return this.request('GET', route, options);
  }

  post(route, form, options = {}) {
    return this.request('POST', route, { ...options, form });
  }

  /// The value of the hidden csrf field of the last page ROUTE.
  async csrfOf(route = '/') {
    const page = await this.get(route);
    const found = /name="csrf"[^>]*value="([0-9a-fA-F]+)"|value="([0-9a-fA-F]+)"[^>]*name="csrf"/.exec(page.text_);
    assert.ok(found, `no csrf field on ${route}:\n${page.text_}`);
    return found[1] || found[2];
  }

  /// Logs in with the login form's token; gives the response to the POST.
  async logIn(user, password = PASSWORD) {
    const csrf = await this.csrfOf('/');
    return this.post('/login', { username: user, password, csrf });
  }
}

/// GET of ROUTE exactly as written (no dot segments removed, nothing
/// re-encoded), over plain HTTP; gives { status, headers, body }.
export function rawGet(base, route, cookie) {
  const { hostname, port } = new URL(base);
  return new Promise((resolve, reject) => {
    const request = http.get({ hostname, port, path: route, headers: cookie ? { cookie } : {} }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (text) => (body += text));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body }));
    });
    request.on('error', reject);
  });
}

/// The session cookie of PAGE, as a Cookie header.
export async function sessionCookieOf(page) {
  const session = (await page.cookies()).find((c) => c.name === 'qinghe_session');
  return session && `qinghe_session=${session.value}`;
}

/// Has PAGE's browser save downloads into FOLDER; gives a function that
/// resolves with the next download's file name once it is complete.
export async function downloadsInto(page, folder) {
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {
    behavior: 'allow',
    downloadPath: folder,
    eventsEnabled: true,
    browserContextId: page.browserContext().id,
  });
  const names = new Map();
  session.on('Browser.downloadWillBegin', (event) => names.set(event.guid, event.suggestedFilename));
  return () =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no download within 30 s')), 30_000);
      session.on('Browser.downloadProgress', (event) => {
        if (event.state === 'completed') {
          clearTimeout(timer);
          resolve(names.get(event.guid));
        } else if (event.state === 'canceled') {
          clearTimeout(timer);
          reject(new Error('the download was canceled'));
        }
      });
    });
}

/// Whether BODY is the login page.
export function isLoginPage(body) {
  return /<form[^>]*action="\/login"/.test(body);
}
