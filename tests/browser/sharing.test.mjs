// One data folder, several people: two teachers in two browsers at the same
// moment, and one teacher at the console and in the browser in turn.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  PASSWORD,
  dataFolder,
  launchBrowser,
  logIn,
  newTab,
  open,
  pageLines,
  paperFiles,
  paperLinks,
  paperNameOf,
  questionsOfFile,
  rawGet,
  runConsole,
  sessionCookieOf,
  startServer,
  stopServer,
  submit,
} from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

describe('two teachers at once', () => {
  test('each makes papers at the same time and sees only their own', async () => {
    const teachers = ['王老师', '李老师'];
    const folder = dataFolder(teachers.map((user) => [user, '小学']));
    const server = await startServer(folder);
    try {
      const pages = await Promise.all(teachers.map(() => newTab(browser)));
      await Promise.all(teachers.map((user, i) => logIn(pages[i], server.base, user)));
      // Three papers each, the two teachers' requests interleaved.
      const made = await Promise.all(
        teachers.map(async (user, i) => {
          const names = [];
          for (let n = 0; n < 3; ++n) {
            await open(pages[i], server.base + '/');
            await submit(pages[i], 'form[action="/papers"]', { count: 20 });
            names.push(paperNameOf(pages[i].url()));
          }
          return names;
        }),
      );
      // A paper only one of them has, so that a name shared by chance (the
      // same second) cannot hide a page shown to the wrong teacher.
      const only = '2001-01-01-00-00-00';
      fs.writeFileSync(path.join(folder, teachers[1], only + '.txt'), '1. 1 + 2\n\n2. 3 + 4');

      for (const [i, user] of teachers.entries()) {
        const files = paperFiles(folder, user).filter((name) => name !== only + '.txt');
        assert.deepEqual([...made[i]].sort(), files.map((f) => f.replace(/\.txt$/, '')).sort(), user);
        await open(pages[i], server.base + '/papers');
        const listed = await paperLinks(pages[i]);
        assert.deepEqual(
          listed,
          paperFiles(folder, user).map((f) => f.replace(/\.txt$/, '')),
          `${user} lists their own papers`,
        );
        // The page of each of their papers shows their own file.
        const stem = made[i][0];
        await open(pages[i], `${server.base}/papers/${stem}`);
        assert.equal((await pageLines(pages[i])).length, questionsOfFile(path.join(folder, user, stem + '.txt')).length);
      }
      const cookies = await Promise.all(pages.map(sessionCookieOf));
      for (const route of [`/papers/${only}`, `/papers/${only}/key`, `/papers/${only}.txt`]) {
        assert.equal((await rawGet(server.base, route, cookies[0])).status, 404, `${teachers[0]} asks for ${route}`);
        assert.equal((await rawGet(server.base, route, cookies[1])).status, 200, `${teachers[1]} asks for ${route}`);
      }
    } finally {
      await stopServer(server, [PASSWORD]);
    }
  });
});

describe('the console and the browser', () => {
  test('one teacher at both, in turn, never gets a question twice', async () => {
    const user = '周老师';
    const folder = dataFolder([[user, '小学']]);
    // A fixed clock gives both programs the same seed: without the shared
    // history the browser's first paper would repeat the console's.
    const env = { QINGHE_FAKE_TIME: '1709802302', TZ: 'UTC' };
    const server = await startServer(folder, { env });
    try {
      const console1 = runConsole(folder, `${user} ${PASSWORD}\n30\n30\n-1\n`, env);
      assert.equal(paperFiles(folder, user).length, 2, console1.stdout);

      const page = await newTab(browser);
      await logIn(page, server.base, user);
      for (let n = 0; n < 3; ++n) {
        await open(page, server.base + '/');
        await submit(page, 'form[action="/papers"]', { count: 30 });
        assert.ok(paperNameOf(page.url()), page.url());
      }
      assert.equal(paperFiles(folder, user).length, 5);

      runConsole(folder, `${user} ${PASSWORD}\n30\n-1\n`, env);
      const files = paperFiles(folder, user);
      assert.equal(files.length, 6);

      const seen = new Map();
      for (const file of files) {
        for (const question of questionsOfFile(path.join(folder, user, file))) {
          assert.ok(!seen.has(question), `${question} in ${seen.get(question)} and in ${file}`);
          seen.set(question, file);
        }
      }
      assert.equal(seen.size, 180);
      // The browser's list shows the console's papers too.
      await open(page, server.base + '/papers');
      assert.deepEqual(await paperLinks(page), files.map((f) => f.replace(/\.txt$/, '')));
    } finally {
      await stopServer(server, [PASSWORD]);
    }
  });
});
