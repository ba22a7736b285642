// The pages qinghe-print writes, rendered by headless Chromium to PDF and read
// back: sheets of fixed height, each with its header; the unit of angles on
// the pupil's page; a number never apart from its question; the bar of √;
// versions printed together, each from a new page.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchBrowser, programs, shownOnPage, tempFolder, withoutWhiteSpace } from './harness.mjs';

// 高中 questions as the generator makes them, the longest kind among them.
const HIGH = [
  '√22 * sin(78) * (38² * 75² * 95²)',
  'sin(100) * √100 * 100² - (100² / √100)',
  '90² * 24² / √61 + sin(23) * 33',
  'tan(18) - 80² - 17 * 1 * 27',
  '√70 * sin(81) / √24 - 26² - 39',
  '9² + √39 * sin(76) * √77 * 91²',
  '(√61 + 27) - tan(14) * √36 * √91',
  '(√100 - tan(100)) * √100 * √100 / √100',
];

const MIDDLE = ['√80 * 19 - 84 / 150', '(√45 + 12²) * 7', '3² - √2 * 99² / 13'];
const PRIMARY = ['78 * 72 * 80 * (97 * 86)', '(100 * 100) * 100 * 100 * 100', '7 + 42', '96 / 8 - 3 * 4'];

function paperText(questions) {
  return questions.map((q, i) => `${i + 1}. ${q}`).join('\n\n') + '\n';
}

function questionsFrom(pool, count, shift = 0) {
  return Array.from({ length: count }, (_, i) => pool[(i + shift) % pool.length]);
}

function printTool(args) {
  const run = spawnSync(programs.print, args, { encoding: 'utf8' });
  assert.equal(run.status, 0, `qinghe-print ${args.join(' ')}: ${run.stderr}`);
  return run;
}

// The text of each page of PDF, in pdftotext's layout.
function pdfPages(pdf) {
  const info = spawnSync('pdfinfo', [pdf], { encoding: 'utf8' });
  assert.equal(info.status, 0, info.stderr);
  const count = Number(/Pages:\s+(\d+)/.exec(info.stdout)[1]);
  return Array.from({ length: count }, (_, i) => {
    const text = spawnSync('pdftotext', ['-layout', '-enc', 'UTF-8', '-f', `${i + 1}`, '-l', `${i + 1}`, pdf, '-'], {
      encoding: 'utf8',
    });
    assert.equal(text.status, 0, text.stderr);
    return text.stdout;
  });
}

let browser;
let folder;
before(async () => {
  browser = await launchBrowser();
  folder = tempFolder('qinghe-printed-');
});
after(async () => {
  await browser?.close();
});

// Opens the page file HTML, checks that no sheet overflows its height and no
// question its column, and prints it to PDF: the text of each page, with the
// indexes of the questions that the page lets wrap in `wrapping`.
async function render(html) {
  const tab = await browser.newPage();
  try {
    await tab.goto(`file://${html}`);
    await tab.emulateMediaType('print');
    const overflowing = await tab.$$eval('.sheet', (sheets) =>
      sheets.map((s, i) => [i + 1, s.scrollHeight, s.clientHeight]).filter(([, scroll, client]) => scroll > client),
    );
    assert.deepEqual(overflowing, [], `${path.basename(html)}: sheets whose content overflows`);
    const wide = await tab.$$eval('li', (items) =>
      items
        .filter(
          (li) =>
            li.scrollWidth > li.clientWidth + 1 ||
            li.getBoundingClientRect().right > li.parentElement.getBoundingClientRect().right + 1,
        )
        .map((li) => li.textContent),
    );
    assert.deepEqual(wide, [], `${path.basename(html)}: questions wider than their column`);
    const wrapping = await tab.$$eval('li .lead', (leads) =>
      leads.flatMap((lead, i) => (lead.classList.contains('wrapping') ? [i] : [])),
    );
    const pdf = `${html}.pdf`;
    await tab.pdf({ path: pdf, format: 'A4', preferCSSPageSize: true });
    const pages = pdfPages(pdf);
    pages.wrapping = new Set(wrapping);
    return pages;
  } finally {
    await tab.close();
  }
}

// Each question's number stands on the same line as its whole question and
// "=", or, where the page lets a question too long for any line wrap, as its
// start.
function assertNumbersKeepTheirQuestions(pages, questions) {
  const lines = pages.join('\n').split('\n').map(withoutWhiteSpace);
  questions.forEach((q, i) => {
    const shown = withoutWhiteSpace(shownOnPage(q));
    const start = `${i + 1}.${pages.wrapping.has(i) ? shown.slice(0, 6) : `${shown}=`}`;
    assert.ok(lines.some((line) => line.includes(start)), `${start} is not on one line:\n${lines.join('\n')}`);
  });
  for (const page of pages) {
    for (const line of page.split('\n')) assert.doesNotMatch(line, /(^|\s)\d+\.\s*$/, `a number alone: ${line}`);
  }
}

describe('a paper on its sheets', () => {
  const questions = questionsFrom(HIGH, 30);
  let paper;
  before(() => {
    paper = path.join(folder, '2024-03-07-09-05-02.txt');
    fs.writeFileSync(paper, paperText(questions));
    printTool(['--answers', paper]);
  });

  test('a 高中 paper of 30 questions prints on 2 pages, each with title, code, page number and the unit', async () => {
    const pages = await render(path.join(folder, '2024-03-07-09-05-02.html'));
    assert.equal(pages.length, 2);
    const code = /试卷编号\s*([0-9A-F]{6})/.exec(pages[0])?.[1];
    assert.ok(code, pages[0]);
    pages.forEach((text, i) => {
      const flat = withoutWhiteSpace(text);
      for (const part of ['高中数学练习', `试卷编号${code}`, `第${i + 1}页/共2页`, 'sin、cos、tan括号中的数按弧度计算']) {
        assert.ok(flat.includes(part), `page ${i + 1} lacks ${part}:\n${text}`);
      }
      assert.equal(flat.includes('姓名'), i === 0, `the name line on page ${i + 1}`);
    });
    assertNumbersKeepTheirQuestions(pages, questions);

    const key = await render(path.join(folder, '2024-03-07-09-05-02-答案.html'));
    assert.equal(key.length, 1);
    assert.ok(withoutWhiteSpace(key[0]).includes(`试卷编号${code}`), key[0]);
    assertNumbersKeepTheirQuestions(key, questions);
  });

  test('√ has a bar over every digit of its number', async () => {
    const tab = await browser.newPage();
    try {
      await tab.goto(`file://${path.join(folder, '2024-03-07-09-05-02.html')}`);
      const roots = await tab.$$eval('.radicand', (all) =>
        all.map((radicand) => {
          const box = radicand.getBoundingClientRect();
          const range = document.createRange();
          range.selectNodeContents(radicand);
          const digits = range.getBoundingClientRect();
          const style = getComputedStyle(radicand);
          // The bar lies close over the digits, below the top of their text
          // box: in the page's fonts the ink of a digit starts some 0.4em below
          // that top, so a bar within 0.3em of it is still above every digit.
          const inkTop = digits.top + 0.3 * parseFloat(style.fontSize);
          return {
            text: radicand.textContent,
            border: parseFloat(style.borderTopWidth) > 0 && style.borderTopStyle === 'solid',
            spans: box.left <= digits.left + 0.5 && box.right >= digits.right - 0.5 && box.top <= inkTop,
          };
        }),
      );
      assert.ok(roots.length >= 30, `${roots.length} roots`);
      for (const root of roots) {
        assert.match(root.text, /^\d+$/);
        assert.ok(root.border && root.spans, JSON.stringify(root));
      }
    } finally {
      await tab.close();
    }
  });

  test('no sheet overflows, whatever the level, the layout and the length of the answers', async () => {
    const cases = [
      ['2024-03-07-10-00-00', questionsFrom(PRIMARY, 30), []],
      ['2024-03-07-10-00-01', questionsFrom(PRIMARY, 30), ['--room']],
      ['2024-03-07-10-00-02', questionsFrom(MIDDLE, 30), []],
      // A teacher's own paper: long questions with long answers, many of them.
      ['2024-03-07-10-00-03', questionsFrom(['999999 * 999999 * 999999 * 999999 - 1 / 7', '1 / 999999 + 1 / 999998'], 45), []],
    ];
    for (const [stem, qs, options] of cases) {
      const file = path.join(folder, `${stem}.txt`);
      fs.writeFileSync(file, paperText(qs));
      printTool([...options, '--answers', file]);
      for (const page of [`${stem}.html`, `${stem}-答案.html`]) {
        const pages = await render(path.join(folder, page));
        assertNumbersKeepTheirQuestions(pages, qs);
        pages.forEach((text, i) =>
          assert.ok(withoutWhiteSpace(text).includes(`第${i + 1}页/共${pages.length}页`), `${page} ${i + 1}:\n${text}`),
        );
      }
    }
  });
});

describe('versions printed together', () => {
  test('each of 3 versions starts a new page and carries its letter on each of its pages', async () => {
    const papers = [0, 1, 2].map((v) => {
      const file = path.join(folder, `2024-03-08-09-00-0${v}.txt`);
      fs.writeFileSync(file, paperText(questionsFrom(HIGH, 30, v)));
      return file;
    });
    printTool(['--together', '--answers', ...papers]);
    const pages = await render(path.join(folder, '2024-03-08-09-00-00-合卷.html'));
    assert.equal(pages.length, 6);
    pages.forEach((text, i) => {
      const flat = withoutWhiteSpace(text);
      const letter = 'ABC'[Math.floor(i / 2)];
      assert.ok(flat.includes(`高中数学练习${letter}卷`), `page ${i + 1} is not of ${letter}卷:\n${text}`);
      assert.ok(flat.includes(`第${(i % 2) + 1}页/共2页`), `page ${i + 1}:\n${text}`);
      assert.equal(flat.includes('姓名'), i % 2 === 0, `the name line on page ${i + 1}`);
      // Each version's first page opens with its question 1.
      if (i % 2 === 0) assert.ok(flat.includes(`1.${withoutWhiteSpace(shownOnPage(HIGH[i / 2])).slice(0, 4)}`), text);
    });
    const key = (await render(path.join(folder, '2024-03-08-09-00-00-合卷-答案.html'))).join('\n');
    const flat = withoutWhiteSpace(key);
    let at = -1;
    for (const letter of 'ABC') {
      const found = flat.indexOf(`${letter}卷试卷编号`, at + 1);
      assert.ok(found > at, `the key's section of ${letter}卷:\n${key}`);
      at = found;
    }
  });
});
