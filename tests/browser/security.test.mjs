// What stands between a teacher's papers and everybody else: the form tokens
// and the origin, the login delay, sessions that end, the public default
// password, the response headers and TLS.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  Client,
  DEFAULT_PASSWORD,
  PASSWORD,
  dataFolder,
  isLoginPage,
  launchBrowser,
  logIn,
  messages,
  newTab,
  open,
  paperFiles,
  paperNameOf,
  startServer,
  stopServer,
  submit,
  tempFolder,
} from './harness.mjs';

const TEACHER = '林老师';
const REFUSED = '请求无效，请刷新页面后重试';

describe('forms from elsewhere', () => {
  let folder;
  let server;
  let client;
  let csrf;
  before(async () => {
    folder = dataFolder([[TEACHER, '小学']]);
    server = await startServer(folder);
    client = new Client(server.base);
    assert.equal((await client.logIn(TEACHER)).status, 303);
    csrf = await client.csrfOf('/');
  });
  after(async () => {
    await stopServer(server, [PASSWORD, csrf, client.cookies.qinghe_session]);
  });

  test('a POST without the session token, or with another, is 403 and does nothing', async () => {
    const origin = { origin: server.base };
    for (const [route, form] of [
      ['/papers', { count: '10' }],
      ['/papers', { count: '10', csrf: '' }],
      ['/papers', { count: '10', csrf: csrf.replace(/.$/, (c) => (c === '0' ? '1' : '0')) }],
      ['/papers', { count: '10', csrf: csrf.slice(0, 32) }],
      ['/password', { old: PASSWORD, new: 'other-pass-1', repeat: 'other-pass-1' }],
      ['/logout', {}],
    ]) {
      const response = await client.post(route, form, { headers: origin });
      assert.equal(response.status, 403, `${route} ${JSON.stringify(form)}`);
      assert.ok(response.text_.includes(REFUSED), response.text_);
    }
    assert.deepEqual(paperFiles(folder, TEACHER), []);
    // The session lives on: the logout above did not end it.
    assert.ok(!isLoginPage((await client.get('/')).text_));
  });

  test('a POST from another origin is 403 even with the token', async () => {
    for (const headers of [
      { origin: 'http://evil.example' },
      { origin: server.base.replace(/:\d+$/, ':1') },
      { origin: 'null', 'sec-fetch-site': 'cross-site' },
      { origin: server.base, 'sec-fetch-site': 'cross-site' },
    ]) {
      const response = await client.post('/papers', { count: '10', csrf }, { headers });
      assert.equal(response.status, 403, JSON.stringify(headers));
    }
    assert.deepEqual(paperFiles(folder, TEACHER), []);
    const same = await client.post('/papers', { count: '10', csrf }, { headers: { origin: server.base } });
    assert.equal(same.status, 303, same.text_);
    assert.equal(paperFiles(folder, TEACHER).length, 1);
  });

  test('a login form needs the token of the form that was shown', async () => {
    const stranger = new Client(server.base);
    const withoutForm = await stranger.post('/login', { username: TEACHER, password: PASSWORD, csrf: 'ab'.repeat(32) });
    assert.equal(withoutForm.status, 403);
    assert.equal(setSession(withoutForm), undefined);
  });
});

function setSession(response) {
  const line = (response.headers.getSetCookie?.() || []).find((c) => c.startsWith('qinghe_session=') && !c.startsWith('qinghe_session=;'));
  return line;
}

describe('the login delay', () => {
  let folder;
  let server;
  before(async () => {
    folder = dataFolder([[TEACHER, '小学']]);
    server = await startServer(folder, { env: { QINGHE_LOGIN_WAIT_MILLISECONDS: '200' } });
  });
  after(async () => {
    await stopServer(server, [PASSWORD]);
  });

  test('after five failures the next attempt waits, even with the right password, and then passes', async () => {
    const client = new Client(server.base);
    for (let i = 0; i < 5; ++i) {
      assert.equal((await client.logIn(TEACHER, `wrong-${i}`)).status, 403, `failure ${i + 1}`);
    }
    const sixth = await client.logIn(TEACHER, 'wrong-5');
    assert.equal(sixth.status, 429);
    const retry = Number(sixth.headers.get('retry-after'));
    assert.ok(Number.isInteger(retry) && retry >= 1 && retry <= 30, `Retry-After: ${sixth.headers.get('retry-after')}`);
    assert.match(sixth.text_, /登录失败次数过多，请等待\d+秒/);
    const right = await client.logIn(TEACHER, PASSWORD);
    assert.equal(right.status, 429, 'the password is not checked while the wait lasts');
    await new Promise((resolve) => setTimeout(resolve, retry * 1000 + 100));
    assert.equal((await client.logIn(TEACHER, PASSWORD)).status, 303);
  });

  test('an unknown name is refused as a wrong password is', async () => {
    const client = new Client(server.base);
    const response = await client.logIn('无此人', PASSWORD);
    assert.equal(response.status, 403);
    assert.ok(response.text_.includes('请输入正确的用户名、密码'));
  });
});

describe('sessions that end', () => {
  test('an idle session leads back to the login page', async () => {
    const folder = dataFolder([[TEACHER, '小学']]);
    const server = await startServer(folder, { args: ['--session-idle', '2'] });
    const browser = await launchBrowser();
    try {
      const page = await newTab(browser);
      await logIn(page, server.base, TEACHER);
      assert.ok(!isLoginPage(await page.content()));
      await new Promise((resolve) => setTimeout(resolve, 3000));
      await open(page, server.base + '/');
      assert.ok(isLoginPage(await page.content()), await page.content());
      const response = await open(page, server.base + '/papers');
      assert.ok(isLoginPage(await page.content()), `${response.status()} ${await page.content()}`);
      // Logging in again gives a session that works.
      await logIn(page, server.base, TEACHER);
      assert.ok(!isLoginPage(await page.content()));
    } finally {
      await browser.close();
      await stopServer(server, [PASSWORD]);
    }
  });
});

describe('an account on the public default password', () => {
  let folder;
  let server;
  let browser;
  before(async () => {
    // The account tool writes the default table, whose accounts are on 947.
    folder = dataFolder([[TEACHER, '小学']]);
    server = await startServer(folder);
    browser = await launchBrowser();
  });
  after(async () => {
    await browser.close();
    await stopServer(server);
  });

  test('must set a new password before anything else', async () => {
    const page = await newTab(browser);
    await logIn(page, server.base, '张三1', DEFAULT_PASSWORD);
    const onPasswordForm = async (what) => {
      assert.ok(await page.$('form[action="/password"]'), `${what}: ${await page.content()}`);
      assert.ok(!(await page.$('form[action="/papers"]')), `${what}: the desk is shown`);
    };
    await onPasswordForm('after logging in');
    assert.ok((await messages(page)).includes('请先设置新密码（不能再使用公开的默认密码）'));

    for (const route of ['/', '/papers', '/papers/2001-01-01-00-00-00', '/papers/2001-01-01-00-00-00.txt']) {
      await open(page, server.base + route);
      await onPasswordForm(route);
    }
    // A paper asked for with the token is not made either.
    const csrf = await page.$eval('form[action="/password"] [name="csrf"]', (input) => input.value);
    const client = new Client(server.base);
    client.cookies.qinghe_session = (await page.cookies()).find((c) => c.name === 'qinghe_session').value;
    const made = await client.post('/papers', { count: '10', csrf });
    assert.ok(
      made.text_.includes('action="/password"') || (made.status === 303 && made.headers.get('location').endsWith('/')),
      `${made.status} ${made.headers.get('location')}`,
    );
    assert.deepEqual(paperFiles(folder, '张三1'), []);

    await submit(page, 'form[action="/password"]', {
      ...((await page.$('form[action="/password"] [name="old"]')) ? { old: DEFAULT_PASSWORD } : {}),
      new: PASSWORD,
      repeat: PASSWORD,
    });
    assert.ok(await page.$('form[action="/papers"]'), await page.content());
    await submit(page, 'form[action="/papers"]', { count: 10 });
    assert.ok(paperNameOf(page.url()));
    assert.equal(paperFiles(folder, '张三1').length, 1);
    // The table keeps the new password: 947 no longer opens the account.
    assert.equal((await new Client(server.base).logIn('张三1', DEFAULT_PASSWORD)).status, 403);
  });
});

describe('response headers', () => {
  test('a strict policy on every page, and nothing behind the login is cached', async () => {
    const folder = dataFolder([[TEACHER, '小学']]);
    const server = await startServer(folder);
    try {
      const client = new Client(server.base);
      const check = (response, route, { cached = false } = {}) => {
        const csp = response.headers.get('content-security-policy') || '';
        assert.match(csp, /default-src 'none'/, route);
        assert.match(csp, /frame-ancestors 'none'/, route);
        assert.match(csp, /form-action 'self'/, route);
        assert.doesNotMatch(csp, /unsafe-|script-src[^;]*\*|data:/, route);
        assert.equal(response.headers.get('x-content-type-options'), 'nosniff', route);
        assert.equal(response.headers.get('referrer-policy'), 'no-referrer', route);
        assert.equal(response.headers.get('x-qinghe'), 'web', route);
        assert.equal(response.headers.get('server'), null, route);
        if (!cached) assert.match(response.headers.get('cache-control') || '', /no-store/, route);
      };
      check(await client.get('/'), 'login page');
      assert.equal((await client.logIn(TEACHER)).status, 303);
      const csrf = await client.csrfOf('/');
      const made = await client.post('/papers', { count: '10', csrf });
      const name = paperNameOf(new URL(made.headers.get('location'), server.base).href);
      for (const route of ['/', '/papers', `/papers/${name}`, `/papers/${name}/key`, `/papers/${name}.txt`, '/password']) {
        const response = await client.get(route);
        assert.equal(response.status, 200, route);
        check(response, route);
      }
      check(await client.get('/nothing-here'), '404 page');
      const style = await client.get('/style.css');
      assert.equal(style.status, 200);
      assert.match(style.headers.get('content-type'), /^text\/css/);
      check(style, '/style.css', { cached: true });
    } finally {
      await stopServer(server, [PASSWORD]);
    }
  });

  test('the pages render under their own policy without a blocked sheet', async () => {
    const folder = dataFolder([[TEACHER, '高中']]);
    const server = await startServer(folder);
    const browser = await launchBrowser();
    try {
      const page = await newTab(browser);
      await logIn(page, server.base, TEACHER);
      await submit(page, 'form[action="/papers"]', { count: 10 });
      const name = paperNameOf(page.url());
      for (const route of ['/', '/papers', `/papers/${name}`, `/papers/${name}/key`, '/password']) {
        await open(page, server.base + route);
      }
      assert.deepEqual(page.problems, []);
      // The print page's own sheet applies: its numbers sit in cells of one width.
      await open(page, `${server.base}/papers/${name}`);
      const widths = await page.$$eval('.number', (all) => all.map((n) => n.getBoundingClientRect().width));
      assert.ok(widths.length === 10 && widths.every((w) => w === widths[0] && w > 0), JSON.stringify(widths));
    } finally {
      await browser.close();
      await stopServer(server, [PASSWORD]);
    }
  });
});

describe('TLS', () => {
  test('with a self-signed certificate the pages work and the cookie is Secure', async () => {
    const folder = dataFolder([[TEACHER, '小学']]);
    const keys = tempFolder();
    const cert = path.join(keys, 'cert.pem');
    const key = path.join(keys, 'key.pem');
    const made = spawnSync(
      'openssl',
      ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
        '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', key, '-out', cert],
      { encoding: 'utf8' },
    );
    assert.equal(made.status, 0, made.stderr);
    const server = await startServer(folder, { args: ['--tls-cert', cert, '--tls-key', key] });
    const browser = await launchBrowser({ insecureCerts: true });
    try {
      assert.match(server.base, /^https:\/\/127\.0\.0\.1:\d+$/);
      const page = await newTab(browser);
      await logIn(page, server.base, TEACHER);
      const session = (await page.cookies()).find((c) => c.name === 'qinghe_session');
      assert.ok(session, 'a session cookie over TLS');
      assert.ok(session.secure && session.httpOnly, JSON.stringify(session));
      await submit(page, 'form[action="/papers"]', { count: 10 });
      const name = paperNameOf(page.url());
      assert.ok(fs.existsSync(path.join(folder, TEACHER, name + '.txt')));
      assert.deepEqual(page.problems, []);
      // Plain HTTP on the TLS port gets no page.
      const plain = await fetch(server.base.replace('https:', 'http:') + '/').then(
        (r) => r.status,
        () => 'refused',
      );
      assert.notEqual(plain, 200);
    } finally {
      await browser.close();
      await stopServer(server, [PASSWORD]);
    }
  });
});
