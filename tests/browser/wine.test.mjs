// qinghe-web.exe under wine, serving on loopback, used by the Linux Chromium:
// a teacher logs in, makes a paper and opens its key.
// Arguments: --wine-run scripts/wine-run.sh --exe-dir FOLDER (of qinghe-web.exe
// and qinghe-accounts.exe).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  PASSWORD,
  launchBrowser,
  logIn,
  newTab,
  open,
  pageLines,
  messages,
  paperFiles,
  paperLinks,
  paperNameOf,
  programs,
  questionsOfFile,
  shownOnPage,
  startProgram,
  submit,
  tempFolder,
  withoutWhiteSpace,
} from './harness.mjs';

const TEACHER = '吴老师';
const exe = (name) => path.join(programs['exe-dir'], name + '.exe');
// The name wine gives a Unix path: Z: is the Unix root.
const windowsPath = (unix) => 'Z:' + unix.replace(/\//g, '\\');

describe('qinghe-web.exe under wine', () => {
  let folder;
  let server;
  let browser;
  before(async () => {
    folder = tempFolder('qinghe-wine-web-');
    const added = spawnSync(
      'bash',
      [programs['wine-run'], exe('qinghe-accounts'), '--folder', windowsPath(folder), 'add', TEACHER, '初中'],
      { input: PASSWORD + '\n', encoding: 'utf8', timeout: 180_000 },
    );
    assert.ok(fs.readFileSync(path.join(folder, 'accounts.conf'), 'utf8').includes(TEACHER), added.stderr);
    server = await startProgram(
      ['bash', programs['wine-run'], exe('qinghe-web'), '--folder', windowsPath(folder), '--listen', '127.0.0.1:0'],
      { cwd: folder },
    );
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    // wine hands Ctrl+C (SIGINT) to a console program as the console's event.
    if (server) await server.stop('SIGINT');
  });

  test('serves the Linux browser: log in, a paper, its key', async () => {
    assert.match(server.base, /^http:\/\/127\.0\.0\.1:\d+$/);
    const page = await newTab(browser);
    await logIn(page, server.base, TEACHER);
    assert.match(await page.$eval('h1', (h) => h.textContent), new RegExp(TEACHER));
    await submit(page, 'form[action="/papers"]', { count: 12 });
    const name = paperNameOf(page.url());
    assert.deepEqual(paperFiles(folder, TEACHER), [name + '.txt']);
    const questions = questionsOfFile(path.join(folder, TEACHER, name + '.txt'));
    assert.equal(questions.length, 12);
    assert.deepEqual(
      await pageLines(page),
      questions.map((q, i) => `${i + 1}.${withoutWhiteSpace(shownOnPage(q))}=`),
    );
    const key = await open(page, `${server.base}/papers/${name}/key`);
    assert.equal(key.status(), 200);
    assert.equal(await page.$eval('h1', (h) => h.textContent.replace(/\s+/g, '')), '初中数学练习答案');
    const lines = await pageLines(page);
    assert.equal(lines.length, 12);
    assert.ok(lines.every((line, i) => line.length > `${i + 1}.${withoutWhiteSpace(shownOnPage(questions[i]))}=`.length));
    assert.deepEqual(page.problems, []);
  });

  test('finds the paper in the list and changes the password', async () => {
    const page = await newTab(browser);
    await logIn(page, server.base, TEACHER);
    await open(page, server.base + '/papers');
    const listed = await paperLinks(page);
    assert.deepEqual([...new Set(listed)], paperFiles(folder, TEACHER).map((file) => file.replace(/\.txt$/, '')));
    const changed = 'wine-' + PASSWORD;
    await open(page, server.base + '/password');
    await submit(page, 'form[action="/password"]', { old: PASSWORD, new: changed, repeat: changed });
    assert.ok((await messages(page)).includes(`已为用户${TEACHER}设置新密码`), await page.content());
    // The table the Windows program wrote: the new password logs in, the old one no more.
    const other = await newTab(browser);
    await logIn(other, server.base, TEACHER, PASSWORD);
    assert.ok((await messages(other)).includes('请输入正确的用户名、密码'));
    await logIn(other, server.base, TEACHER, changed);
    assert.match(await other.$eval('h1', (h) => h.textContent), new RegExp(TEACHER));
    assert.deepEqual(page.problems, []);
  });
});
