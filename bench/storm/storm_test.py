"""The storm's audit and its reading of the sessions' output: the figures it
prints are only as good as these. Run by hand: python3 -m unittest bench/storm/storm_test.py"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm  # noqa: E402


def paper(*texts):
    return "\n\n".join(f"{i}. {text}" for i, text in enumerate(texts, 1))


TEN = [f"{n} + 1" for n in range(10)]


class PaperForm(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("whole", paper(*TEN), ""),
            ("thirty", paper(*[f"{n} - 1" for n in range(30)]), ""),
            ("cut after a line break", paper(*TEN) + "\n", "it ends with a line break"),
            ("one line break too few", paper(*TEN) + "\n11. x", "an even number of lines"),
            ("nine questions", paper(*TEN[:9]), "9 questions"),
            ("a question missing its text", paper(*TEN[:9]) + "\n\n10. ", "line 19 is not question 10"),
            ("numbers out of order", paper(*TEN).replace("3. ", "4. ", 1), "line 5 is not question 3"),
            ("no empty line between", paper(*TEN).replace("\n\n2. ", "\nx\n2. ", 1), "line 2 should be empty"),
            ("empty file", "", "1 questions"),
        ]
        for name, content, problem in cases:
            with self.subTest(name):
                self.assertEqual(storm.paper_problem(content), problem)

    def test_a_paper_reported_short_may_hold_fewer_than_ten(self):
        self.assertEqual(storm.paper_problem(paper(*TEN[:3]), fewest=1), "")


class Audit(unittest.TestCase):
    def test_lost_torn_and_repeated_papers(self):
        papers = {
            "a.txt": paper(*TEN),
            "b.txt": paper(*[f"{n} * 2" for n in range(9)], "0 + 1"),  # one question of a.txt again
            "c.txt": paper(*TEN[:9]),  # torn
            "d.txt": paper(*[f"{n} / 3" for n in range(10)]),  # saved, never reported (killed)
        }
        papers["e.txt"] = paper("e1", "e2", "e3")  # reported short, with 3 questions
        asked = {"a.txt": 10, "b.txt": 12, "gone.txt": 10, "e.txt": 3}
        figures = storm.audit_papers(papers, ["a.txt", "b.txt", "c.txt", "gone.txt", "a.txt", "e.txt"], asked,
                                     {"e.txt"})
        self.assertEqual(figures["reported_missing"], ["gone.txt"])
        self.assertEqual(figures["reported_twice"], ["a.txt"])
        self.assertEqual(figures["torn"], ["c.txt: 9 questions"])
        self.assertEqual(figures["wrong_length"], ["b.txt: 10 questions, 12 asked"])
        self.assertEqual(figures["unreported_on_disk"], 1)
        # "0 + 1" stands in a.txt, b.txt and c.txt; every question of c.txt stands in a.txt too.
        self.assertEqual(figures["repeats"], 10)
        self.assertEqual(figures["repeats_among_reported"], 10)
        self.assertEqual(figures["papers_with_a_repeat"], 3)
        self.assertEqual(figures["first_repeated"]["0 + 1"], ["a.txt", "b.txt", "c.txt"])

    def test_a_repeat_within_one_unreported_paper_counts_on_disk_only(self):
        papers = {"a.txt": paper(*TEN), "d.txt": paper(*TEN[:9], "x")}
        figures = storm.audit_papers(papers, ["a.txt"])
        self.assertEqual((figures["repeats"], figures["repeats_among_reported"]), (9, 0))


class SessionOutput(unittest.TestCase):
    def test_saved_paths_follow_the_prompt_on_its_line(self):
        out = (storm.PROMPT_END + storm.SAVED + "张三1/2024-03-07-09-05-02.txt\n\n准备…\n" + storm.PROMPT_END +
               storm.SAVE_FAILURE + "\n" + storm.PROMPT_END + storm.SAVED + "张三1/2024-03-07-09-05-02-2.txt\n")
        self.assertEqual(storm.saved_paths(out), ["张三1/2024-03-07-09-05-02.txt", "张三1/2024-03-07-09-05-02-2.txt"])

    def test_error_lines_by_kind(self):
        err = "\n".join([
            "试卷没有保存（所在文件夹不存在）：张三1: No such file or directory",
            "试卷没有保存（所在文件夹不存在）：张三1: No such file or directory",
            "试卷没有保存（文件夹的锁无法取得）：张三1/.lock",
            "另一个会话正在文件夹张三1中保存试卷，正在等待",
            "文件夹张三1的锁已无人持有，已解除",
            "本会话暂停期间文件夹张三1的锁被解除，重新取得并读取其间保存的试卷",
            "something else entirely",
            "",
        ])
        reasons, notices, others, examples = storm.classify_errors(err)
        self.assertEqual(dict(reasons), {"所在文件夹不存在": 2, "文件夹的锁无法取得": 1})
        self.assertEqual(examples["文件夹的锁无法取得"], "试卷没有保存（文件夹的锁无法取得）：张三1/.lock")
        self.assertEqual(dict(notices), {"waited for the lock": 1, "broke an abandoned lock": 1,
                                         "lost the lock while paused": 1})
        self.assertEqual(dict(others), {"something else entirely": 1})


if __name__ == "__main__":
    unittest.main()
