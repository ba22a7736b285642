// A teacher's day in headless Chromium: log in, make papers, see them, print
// them and their keys, find old papers, download one, change the password and
// log out.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  Client,
  PASSWORD,
  dataFolder,
  downloadsInto,
  follow,
  isLoginPage,
  launchBrowser,
  logIn,
  messages,
  newTab,
  open,
  pageLines,
  paperFiles,
  paperLinks,
  paperNameOf,
  printed,
  questionsOfFile,
  rawGet,
  sessionCookieOf,
  shownOnPage,
  startServer,
  stopServer,
  submit,
  tempFolder,
  withoutWhiteSpace,
} from './harness.mjs';

const TEACHER = '陈老师';
let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe('a paper from the desk to the printer', () => {
  let folder;
  let server;
  let page;
  const secrets = [PASSWORD];
  before(async () => {
    folder = dataFolder([[TEACHER, '初中']]);
    server = await startServer(folder);
    page = await newTab(browser);
  });
  after(async () => {
    await stopServer(server, secrets);
  });

  test('logging in leads to the desk, with the account level chosen', async () => {
    const response = await logIn(page, server.base, TEACHER);
    assert.equal(response.status(), 200);
    assert.equal(new URL(page.url()).pathname, '/');
    assert.match(await page.$eval('h1', (h) => h.textContent), new RegExp(`${TEACHER}.*初中`));
    assert.equal(await page.$eval('form[action="/papers"] [name="level"]', (s) => s.value), '初中');
    const cookies = await page.cookies();
    const session = cookies.find((c) => c.name === 'qinghe_session');
    assert.ok(session, JSON.stringify(cookies));
    assert.ok(session.httpOnly);
    assert.equal(session.sameSite, 'Strict');
    assert.equal(session.path, '/');
    assert.match(session.value, /^[0-9a-f]{64}$/);
    secrets.push(session.value);
    assert.deepEqual(page.problems, []);
  });

  test('a wrong password keeps the login page, with the console words', async () => {
    const other = await newTab(browser);
    const response = await logIn(other, server.base, TEACHER, 'not-the-password');
    assert.equal(response.status(), 403);
    assert.ok(isLoginPage(await other.content()));
    assert.deepEqual(await messages(other), ['请输入正确的用户名、密码']);
    await other.browserContext().close();
  });

  for (const [count, level, heading] of [
    [10, '小学', '小学数学练习'],
    [30, '高中', '高中数学练习'],
  ]) {
    test(`a paper of ${count} ${level} questions shows every question of its file`, async () => {
      await open(page, server.base + '/');
      const response = await submit(page, 'form[action="/papers"]', { count, level });
      assert.equal(response.status(), 200);
      const name = paperNameOf(page.url());
      assert.ok(name, page.url());
      const file = path.join(folder, TEACHER, name + '.txt');
      assert.ok(fs.existsSync(file), `${file} after ${page.url()}`);
      assert.equal(await page.$eval('h1', (h) => h.textContent), heading);
      const questions = questionsOfFile(file);
      assert.equal(questions.length, count);
      assert.deepEqual(
        await pageLines(page),
        questions.map((q, i) => `${i + 1}.${withoutWhiteSpace(shownOnPage(q))}=`),
      );
      assert.deepEqual(page.problems, []);
    });
  }

  test('the printed paper holds every question, on as few pages as the print room allows', async () => {
    const [name] = paperFiles(folder, TEACHER);
    await open(page, `${server.base}/papers/${name.replace(/\.txt$/, '')}`);
    const pdf = await printed(page, tempFolder(), 'paper');
    assert.ok(pdf.pages >= 1 && pdf.pages <= 2, `${pdf.pages} pages`);
    const all = pdf.lines.join('\n');
    questionsOfFile(path.join(folder, TEACHER, name)).forEach((q, i) => {
      const shown = withoutWhiteSpace(shownOnPage(q));
      const line = `${i + 1}.${pdf.wrapping.has(i) ? shown.slice(0, 6) : `${shown}=`}`;
      assert.ok(all.includes(line), `${line} not printed:\n${all}`);
    });
    assert.ok(all.includes('姓名____班级____日期____得分____'), all);
    // The bar with the links is for the screen only.
    for (const word of ['答案', '下载文本']) assert.ok(!all.includes(word), `${word} printed:\n${all}`);
  });

  test('the key opens from the paper page, with a value for every question', async () => {
    const [name] = paperFiles(folder, TEACHER);
    const stem = name.replace(/\.txt$/, '');
    await open(page, `${server.base}/papers/${stem}`);
    const response = await follow(page, `a[href="/papers/${encodeURI(stem)}/key"], a[href="/papers/${stem}/key"]`);
    assert.equal(response.status(), 200);
    assert.equal(new URL(page.url()).pathname, `/papers/${stem}/key`);
    assert.equal(await page.$eval('h1', (h) => h.textContent.replace(/\s+/g, '')), '高中数学练习答案');
    const questions = questionsOfFile(path.join(folder, TEACHER, name));
    const lines = await pageLines(page);
    assert.equal(lines.length, questions.length);
    lines.forEach((line, i) => {
      const start = `${i + 1}.${withoutWhiteSpace(shownOnPage(questions[i]))}=`;
      assert.ok(line.startsWith(start) && line.length > start.length, `${line} is not ${start}VALUE`);
    });
    const pdf = await printed(page, tempFolder(), 'key');
    assert.equal(pdf.pages, 1);
    assert.ok(pdf.lines.some((line) => line.includes('按弧度计算')), pdf.lines.join('\n'));
    assert.deepEqual(page.problems, []);
  });

  test('the .txt downloads byte for byte as the file, as an attachment', async () => {
    const [name] = paperFiles(folder, TEACHER);
    const stem = name.replace(/\.txt$/, '');
    await open(page, `${server.base}/papers/${stem}`);
    const downloads = tempFolder();
    const downloaded = await downloadsInto(page, downloads);
    await page.click(`a[href="/papers/${stem}.txt"]`);
    assert.equal(await downloaded(), `${stem}.txt`);
    assert.deepEqual(fs.readFileSync(path.join(downloads, `${stem}.txt`)), fs.readFileSync(path.join(folder, TEACHER, name)));

    const response = await rawGet(server.base, `/papers/${stem}.txt`, await sessionCookieOf(page));
    assert.equal(response.status, 200);
    assert.equal(response.headers['content-type'], 'text/plain; charset=utf-8');
    assert.equal(response.headers['content-disposition'], `attachment; filename="${stem}.txt"`);
  });

  test('names that are no paper of this teacher are 404', async () => {
    const [name] = paperFiles(folder, TEACHER);
    const stem = name.replace(/\.txt$/, '');
    const cookie = await sessionCookieOf(page);
    fs.writeFileSync(path.join(folder, TEACHER, 'notes.txt'), 'not a paper');
    for (const route of [
      '/papers/2001-01-01-00-00-00',
      '/papers/2001-01-01-00-00-00/key',
      '/papers/2001-01-01-00-00-00.txt',
      '/papers/notes',
      '/papers/notes.txt',
      '/papers/../accounts.conf',
      '/papers/..%2Faccounts.conf',
      '/papers/..%2F..%2Faccounts.conf',
      '/papers/%2E%2E',
      `/papers/${stem}%00`,
      `/papers/${stem}%2F..%2F..%2Faccounts.conf`,
      `/papers/${stem}.html`,
      `/papers/${stem}/key/x`,
      '/papers/accounts',
      '/nothing-here',
    ]) {
      const response = await rawGet(server.base, route, cookie);
      assert.ok([400, 404].includes(response.status), `${route}: ${response.status}`);
      assert.ok(!response.body.includes('$y$') && !response.body.includes('not a paper'), `${route} shows a file`);
    }
  });

  test('counts and levels out of range give the console words, and no paper', async () => {
    const client = new Client(server.base);
    assert.equal((await client.logIn(TEACHER)).status, 303);
    const csrf = await client.csrfOf('/');
    const before = paperFiles(folder, TEACHER).length;
    for (const [form, words] of [
      [{ count: '9' }, '题目数量应在10-30之间'],
      [{ count: '31' }, '题目数量应在10-30之间'],
      [{ count: '' }, '题目数量应在10-30之间'],
      [{ count: 'abc' }, '题目数量应在10-30之间'],
      [{ count: '10.5' }, '题目数量应在10-30之间'],
      [{ count: '10', level: '大学' }, '请输入小学、初中和高中三个选项中的一个'],
    ]) {
      const response = await client.post('/papers', { ...form, csrf });
      assert.equal(response.status, 400, JSON.stringify(form));
      assert.ok(response.text_.includes(`<p class="message">${words}</p>`), `${JSON.stringify(form)}:\n${response.text_}`);
    }
    assert.equal(paperFiles(folder, TEACHER).length, before);
    secrets.push(client.cookies.qinghe_session, csrf);
  });
});

describe('the list of papers', () => {
  let folder;
  let server;
  let page;
  // 120 papers, one a minute from 2020-01-01 00:00 on.
  const names = [];
  before(async () => {
    folder = dataFolder([[TEACHER, '小学']]);
    fs.mkdirSync(path.join(folder, TEACHER), { recursive: true });
    for (let i = 0; i < 120; ++i) {
      const when = new Date(Date.UTC(2020, 0, 1, 0, i, 0));
      const name = when.toISOString().slice(0, 19).replace(/[T:]/g, '-');
      names.push(name);
      const questions = Array.from({ length: 10 }, (_, q) => `${q + 1}. ${i + 1} + ${q + 2}`);
      fs.writeFileSync(path.join(folder, TEACHER, name + '.txt'), questions.join('\n\n'));
    }
    names.reverse();
    server = await startServer(folder);
    page = await newTab(browser);
    await logIn(page, server.base, TEACHER);
  });
  after(async () => {
    await stopServer(server, [PASSWORD]);
  });

  const linksOf = () => paperLinks(page);

  test('newest first, 50 a page, with links to the next and the previous page', async () => {
    await open(page, server.base + '/');
    await follow(page, 'a[href="/papers"]');
    assert.equal(new URL(page.url()).pathname, '/papers');
    assert.deepEqual(await linksOf(), names.slice(0, 50));
    assert.equal(await page.$('a::-p-text(上一页)'), null);

    await follow(page, 'a::-p-text(下一页)');
    assert.deepEqual(await linksOf(), names.slice(50, 100));
    await follow(page, 'a::-p-text(下一页)');
    assert.deepEqual(await linksOf(), names.slice(100));
    assert.equal(await page.$('a::-p-text(下一页)'), null);

    await follow(page, 'a::-p-text(上一页)');
    assert.deepEqual(await linksOf(), names.slice(50, 100));
    assert.deepEqual(page.problems, []);
  });

  test('a page past the end or not a number does not break the list', async () => {
    for (const query of ['?page=99', '?page=0', '?page=-1', '?page=x', '?page=1e9']) {
      const response = await open(page, `${server.base}/papers${query}`);
      assert.ok([200, 400, 404].includes(response.status()), `${query}: ${response.status()}`);
    }
  });

  test('a paper made now comes first', async () => {
    await open(page, server.base + '/');
    await submit(page, 'form[action="/papers"]', { count: 10 });
    const made = paperNameOf(page.url());
    await open(page, server.base + '/papers');
    const links = await linksOf();
    assert.equal(links[0], made);
    assert.deepEqual(links.slice(1), names.slice(0, 49));
  });
});

describe('passwords and logging out', () => {
  let folder;
  let server;
  const NEW_PASSWORD = 'window-77-sill';
  const secrets = [PASSWORD, NEW_PASSWORD];
  before(async () => {
    folder = dataFolder([[TEACHER, '小学']]);
    server = await startServer(folder);
  });
  after(async () => {
    await stopServer(server, secrets);
  });

  test('a refused change says why and changes nothing', async () => {
    const page = await newTab(browser);
    await logIn(page, server.base, TEACHER);
    const table = fs.readFileSync(path.join(folder, 'accounts.conf'));
    for (const [fields, status, words] of [
      [{ old: 'wrong-password', new: NEW_PASSWORD, repeat: NEW_PASSWORD }, 403, '原密码不正确，没有改动'],
      [{ old: PASSWORD, new: NEW_PASSWORD, repeat: NEW_PASSWORD + 'x' }, 400, '两次输入的密码不一致，没有改动'],
      [{ old: PASSWORD, new: '947', repeat: '947' }, 400, '不能使用公开的默认密码'],
      [{ old: PASSWORD, new: 'ab1', repeat: 'ab1' }, 400, '密码至少要有6个字符'],
      [{ old: PASSWORD, new: 'two words', repeat: 'two words' }, 400, '密码不能含空格、制表符或控制字符'],
    ]) {
      await open(page, server.base + '/');
      await follow(page, 'a[href="/password"]');
      const response = await submit(page, 'form[action="/password"]', fields);
      const shown = await messages(page);
      assert.equal(response.status(), status, `${JSON.stringify(fields)}: ${shown}`);
      assert.ok(
        shown.some((m) => m.startsWith(words)),
        `${JSON.stringify(fields)}: ${JSON.stringify(shown)}`,
      );
    }
    assert.deepEqual(fs.readFileSync(path.join(folder, 'accounts.conf')), table);
    await page.browserContext().close();
  });

  test('a new password works at once, the old one no more, and the session is new', async () => {
    const page = await newTab(browser);
    await logIn(page, server.base, TEACHER);
    const before = (await page.cookies()).find((c) => c.name === 'qinghe_session').value;
    await open(page, server.base + '/password');
    await submit(page, 'form[action="/password"]', { old: PASSWORD, new: NEW_PASSWORD, repeat: NEW_PASSWORD });
    assert.equal(new URL(page.url()).pathname, '/');
    assert.ok((await messages(page)).includes(`已为用户${TEACHER}设置新密码`), await page.content());
    const after = (await page.cookies()).find((c) => c.name === 'qinghe_session').value;
    assert.notEqual(after, before);
    secrets.push(before, after);
    // Shown once: the desk again no longer says it.
    await open(page, server.base + '/');
    assert.ok(!(await messages(page)).includes(`已为用户${TEACHER}设置新密码`));

    const old = new Client(server.base);
    assert.equal((await old.logIn(TEACHER, PASSWORD)).status, 403);
    const fresh = new Client(server.base);
    assert.equal((await fresh.logIn(TEACHER, NEW_PASSWORD)).status, 303);
    await page.browserContext().close();
  });

  test('after logging out the old cookie opens nothing', async () => {
    const page = await newTab(browser);
    await logIn(page, server.base, TEACHER, NEW_PASSWORD);
    await submit(page, 'form[action="/papers"]', { count: 10 });
    const name = paperNameOf(page.url());
    await open(page, server.base + '/');
    const cookie = (await page.cookies()).find((c) => c.name === 'qinghe_session').value;
    secrets.push(cookie);
    await follow(page, 'form[action="/logout"] button, form[action="/logout"] [type="submit"]');
    assert.equal(new URL(page.url()).pathname, '/');
    assert.ok(isLoginPage(await page.content()));
    assert.equal((await page.cookies()).find((c) => c.name === 'qinghe_session' && c.value === cookie), undefined);

    const replay = new Client(server.base);
    replay.cookies.qinghe_session = cookie;
    const desk = await replay.get('/');
    assert.equal(desk.status, 200);
    assert.ok(isLoginPage(desk.text_), desk.text_);
    for (const route of ['/papers', `/papers/${name}`, `/papers/${name}.txt`, `/papers/${name}/key`, '/password']) {
      replay.cookies.qinghe_session = cookie;
      const response = await replay.get(route);
      const location = response.headers.get('location') || '';
      assert.ok(
        isLoginPage(response.text_) || ([302, 303].includes(response.status) && new URL(location, server.base).pathname === '/'),
        `${route}: ${response.status} ${location} ${response.text_.slice(0, 200)}`,
      );
    }
    await page.browserContext().close();
  });
});

describe('versions for a class, with content options', () => {
  let folder;
  let server;
  let page;
  before(async () => {
    folder = dataFolder([[TEACHER, '小学']]);
    server = await startServer(folder);
    page = await newTab(browser);
    await logIn(page, server.base, TEACHER);
  });
  after(async () => {
    await stopServer(server, [PASSWORD]);
  });

  const BOXES = ['whole-steps', 'op-add', 'op-sub'];

  test('three versions with options lead to their set, share no question, and the form keeps the choices', async () => {
    await open(page, server.base + '/');
    for (const box of BOXES) await page.click(`form[action="/papers"] [name="${box}"]`);
    const response = await submit(page, 'form[action="/papers"]', { count: 10, versions: 3, 'max-result': 100 });
    assert.match(new URL(page.url()).pathname, /^\/papers\/[0-9-]+\/set$/, page.url());
    const files = paperFiles(folder, TEACHER).reverse();
    assert.equal(files.length, 3);
    assert.equal(new URL(page.url()).pathname, `/papers/${files[0].replace(/\.txt$/, '')}/set`);
    const questions = files.flatMap((name) => questionsOfFile(path.join(folder, TEACHER, name)));
    assert.equal(new Set(questions).size, 30, questions.join('\n'));
    assert.equal(response.status(), 200);
    assert.deepEqual(page.problems, []);

    // Printed, each version starts a page of its own, every page with its
    // letter, and opens with its own question 1.
    const { sheets } = await printed(page, tempFolder(), 'set');
    let version = -1;
    for (const [i, sheet] of sheets.entries()) {
      const letter = /小学数学练习([A-C])卷/.exec(sheet)?.[1];
      assert.ok(letter, `page ${i + 1} has no letter:\n${sheet}`);
      if (sheet.includes('第1页/')) {
        version += 1;
        assert.equal(letter, 'ABC'[version], `page ${i + 1}:\n${sheet}`);
        const first = questionsOfFile(path.join(folder, TEACHER, files[version]))[0];
        assert.ok(sheet.includes(`1.${withoutWhiteSpace(shownOnPage(first))}`), `page ${i + 1}:\n${sheet}`);
      } else {
        assert.equal(letter, 'ABC'[version], `page ${i + 1}:\n${sheet}`);
      }
    }
    assert.equal(version, 2, sheets.join('\n----\n'));

    // The next visit, and a visit from another browser, start from them.
    for (const tab of [page, await newTab(browser)]) {
      if (tab !== page) await logIn(tab, server.base, TEACHER);
      await open(tab, server.base + '/');
      const form = 'form[action="/papers"]';
      for (const box of BOXES) assert.ok(await tab.$eval(`${form} [name="${box}"]`, (b) => b.checked), box);
      for (const box of ['op-mul', 'op-div', 'rational-answers', 'degrees']) {
        assert.ok(!(await tab.$eval(`${form} [name="${box}"]`, (b) => b.checked)), box);
      }
      assert.equal(await tab.$eval(`${form} [name="versions"]`, (f) => f.value), '3');
      assert.equal(await tab.$eval(`${form} [name="max-result"]`, (f) => f.value), '100');
      assert.deepEqual(tab.problems, []);
    }
  });

  test('a bad limit is refused on the desk with the entries kept', async () => {
    await open(page, server.base + '/');
    const response = await submit(page, 'form[action="/papers"]', { 'max-result': 'lots' });
    assert.equal(response.status(), 400);
    assert.deepEqual(await messages(page), ['结果上限应为0-1000000000000之间的整数']);
    assert.equal(await page.$eval('[name="max-result"]', (f) => f.value), 'lots');
    assert.ok(await page.$eval('[name="whole-steps"]', (b) => b.checked));
    assert.equal(paperFiles(folder, TEACHER).length, 3);
  });
});
