"""Faults from outside the program, tried on the built zdxhost (and the Python module) the way a
user meets them: a file-size limit, a full file, Gmsh programs that end or crash, a report that
cannot be written, files deleted under a recorder or a table, SIGINT and SIGTERM, a Python module
planted in the working folder, tags beyond the host's range. Every case is made deterministic by
its own means: a limit set in the child, a signal sent once the output is seen growing, a hook in
the script."""
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ZDXHOST = os.path.abspath(sys.argv.pop(1))
MODULE_FOLDER = os.path.abspath(sys.argv.pop(1))
SECTION = "section Plenarix 1 30 12 0.25 5 0.2\n"


def run(work, script, *options, limit=None, timeout=300, scratch=None):
    path = os.path.join(work, "case.tcl")
    with open(path, "w") as f:
        f.write(script)

    def bounded():
        # The default action of SIGXFSZ, as a shell gives it (Python's own start ignores it).
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    if scratch is not None:
        environment["TMPDIR"] = scratch
    return subprocess.run([ZDXHOST, *options, path], cwd=work, capture_output=True, text=True,
                          timeout=timeout, preexec_fn=bounded, env=environment)


def well_formed(path):
    return subprocess.run(["xmllint", "--noout", path], capture_output=True).returncode == 0


def whole_lines(path, fields):
    """Every line of a table ends in a line break and has `fields` values (after the header)."""
    with open(path) as f:
        text = f.read()
    if text and not text.endswith("\n"):
        return False
    lines = [line for line in text.splitlines() if line and not line.startswith("#")]
    return all(len(line.replace(",", " ").split()) == fields for line in lines)


class FileSizeLimit(unittest.TestCase):
    """ulimit -f 64: the program keeps running, each write past the limit is its command's error."""

    def test_a_save_past_the_limit_rolls_back(self):
        with tempfile.TemporaryDirectory() as work:
            done = run(work, SECTION + "database open s.db\ndatabase save 1\n"
                       "for {set t 2} {$t <= 3000} {incr t} {section Plenarix $t 30 12 0.25 5 0.2}\n"
                       "puts [catch {database save 2} m]\nputs $m\nputs [database commits]\n"
                       "puts [database sections 1]\nputs alive\n", limit=64 * 1024)
            self.assertEqual(done.returncode, 0, done.stderr)
            lines = done.stdout.splitlines()
            self.assertEqual(lines[0], "1")
            self.assertIn("File too large", lines[1])
            self.assertEqual(lines[2:], ["1", "1", "alive"])

    def test_a_recorder_past_the_limit_reports_it_and_its_file_stays_whole(self):
        for kind, check in (("xml", lambda p: well_formed(p)), ("text", lambda p: whole_lines(p, 9))):
            with self.subTest(kind), tempfile.TemporaryDirectory() as work:
                done = run(work, SECTION + f"recorder {kind} r.out 1 forces\n"
                           "set failed 0\nfor {set i 0} {$i < 3000} {incr i} {\n"
                           "  sec trial 1 [expr {$i * 1e-3}] 0 0 0 0 0 0 0\n"
                           "  if {[catch {record} m]} {set failed $i; set message $m; break}\n}\n"
                           "puts $failed\nputs $message\nrecorder close 1\nputs alive\n", limit=64 * 1024)
                self.assertEqual(done.returncode, 0, done.stderr)
                failed, message, alive = done.stdout.splitlines()
                self.assertGreater(int(failed), 100)
                self.assertIn("File too large; the file keeps its rows up to the last whole step", message)
                self.assertEqual(alive, "alive")
                path = os.path.join(work, "r.out")
                self.assertTrue(check(path), path)
                self.assertLessEqual(os.path.getsize(path), 64 * 1024)


class GmshPrograms(unittest.TestCase):
    """A .geo file is a program; its end, crash or parse error is model gmsh's error."""

    CASES = (
        ("exit.geo", "Point(1) = {0, 0, 0, 1};\nExit;\n",
         "it ended Gmsh before it was meshed (exit status 0; a .geo file is a Gmsh program, and Exit; ends it)"),
        ("crash.geo", 'SystemCall "kill -SEGV $PPID";\nPoint(1) = {0, 0, 0, 1};\n', "Gmsh crashed (signal 11"),
        ("broken.geo", "Point(1) = {0, 0, 0, 1;\n", "Gmsh could not mesh it: 'broken.geo', line 1: syntax error"),
    )

    def test_the_script_goes_on_and_its_status_and_report_stay(self):
        for name, text, reason in self.CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as work, \
                    tempfile.TemporaryDirectory() as scratch:
                with open(os.path.join(work, name), "w") as f:
                    f.write(text)
                done = run(work, SECTION + f"puts [catch {{model gmsh {name} {{plate 1}}}} m]\nputs $m\n"
                           "history run h 1 -times {0 1 in 2} -deformation {eps11 {0 0 1 1e-3}}\n"
                           "check h N11 -value 0 -name wrong\nputs after\n", "--junit", "report.xml",
                           scratch=scratch)
                self.assertEqual(done.returncode, 3, done.stderr)
                lines = done.stdout.splitlines()
                self.assertEqual(lines[0], "1")
                self.assertIn(f'the mesh file "{name}" is not a geometry Gmsh can mesh: {reason}', lines[1])
                self.assertEqual(lines[-1], "after")
                self.assertTrue(well_formed(os.path.join(work, "report.xml")))
                self.assertEqual(os.listdir(scratch), [])  # the child's mesh folder is gone

    def test_a_good_geometry_is_meshed_as_before(self):
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "square.geo"), "w") as f:
                f.write("Point(1) = {0, 0, 0, 0.5}; Point(2) = {1, 0, 0, 0.5}; Point(3) = {1, 1, 0, 0.5};\n"
                        "Point(4) = {0, 1, 0, 0.5}; Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4};\n"
                        "Line(4) = {4, 1}; Curve Loop(1) = {1, 2, 3, 4}; Plane Surface(1) = {1};\n"
                        'Physical Surface("plate") = {1}; Physical Curve("left") = {4};\n')
            done = run(work, SECTION + "model gmsh square.geo {plate 1}\n"
                       "puts [llength [model nodes left]]\nputs [expr {[llength [model nodes]] > 4}]\n")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout.split()[1], "1")
            self.assertGreaterEqual(int(done.stdout.split()[0]), 3)


class CommandLineFiles(unittest.TestCase):
    def test_an_unwritable_report_is_refused_before_the_script_runs(self):
        for report, reason in (("/nonexistent/dir/x.xml", "No such file or directory"), (".", "it is a folder")):
            with self.subTest(report), tempfile.TemporaryDirectory() as work:
                done = run(work, "set f [open ran.txt w]; close $f\nexit 3\n", "--junit", report)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(f'zdxhost: cannot write the JUnit report "{report}": {reason}', done.stderr)
                self.assertFalse(os.path.exists(os.path.join(work, "ran.txt")))
                self.assertEqual(os.listdir(work), ["case.tcl"])


class FilesDeletedUnderTheProgram(unittest.TestCase):
    def test_a_recorder_warns_of_a_deleted_or_replaced_file(self):
        for how, tcl in (("was deleted", "file delete r.xml"),
                         ("was replaced by another file", "set f [open other w]; close $f; file rename -force other r.xml")):
            with self.subTest(how), tempfile.TemporaryDirectory() as work:
                done = run(work, SECTION + "recorder xml r.xml 1 forces\nrecord\nrecord\n" + tcl +
                           "\nafter 1100\nrecord\nrecord\nrecorder close 1\nputs alive\n")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(f'zdxhost: warning: recorder 1: "r.xml" {how} while it recorded (found after step 3): '
                              "the rows of steps 1 to 3 are in no file under that name", done.stderr)
                self.assertIn(f'zdxhost: warning: recorder 1: "r.xml" {how} while it recorded: '
                              "the rows of steps 1 to 4 are in no file under that name", done.stderr)

    def test_a_table_whose_partial_file_is_deleted_keeps_its_rows(self):
        with tempfile.TemporaryDirectory() as work:
            done = run(work, SECTION + "proc clean {step row} {if {$step == 5} {file delete {*}[glob h.res.partial-*]}}\n"
                       "history run h 1 -times {0 1 in 10} -deformation {eps11 {0 0 1 1}} -output h.res -each clean\n"
                       "puts alive\n")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn('warning: the rows of "h.res" were put in place from a file that was deleted', done.stderr)
            with open(os.path.join(work, "h.res")) as f:
                self.assertEqual(len(f.read().splitlines()), 12)
            self.assertEqual(sorted(os.listdir(work)), ["case.tcl", "h.res"])


class StopSignals(unittest.TestCase):
    """SIGINT and SIGTERM while a long history writes its table and a recorder: the step finishes,
    the completed rows are in the named file, no temporary file stays, the status says which."""

    def started(self, work, script):
        path = os.path.join(work, "case.tcl")
        with open(path, "w") as f:
            f.write(script)
        environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        return subprocess.Popen([ZDXHOST, path], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, env=environment)

    def wait_for_rows(self, process, work, prefix):
        # Deterministic: the signal goes once the table is seen growing, however long that takes.
        while True:
            if process.poll() is not None:
                self.fail("ended before its table grew: " + process.communicate()[1])
            partial = [f for f in os.listdir(work) if f.startswith(prefix)]
            if partial and os.path.getsize(os.path.join(work, partial[0])) > 2 << 20:
                return
            time.sleep(0.05)

    def test_the_completed_rows_are_in_place_and_the_status_names_the_signal(self):
        for sent, status, name in ((signal.SIGINT, 130, "SIGINT"), (signal.SIGTERM, 143, "SIGTERM")):
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                process = self.started(work, SECTION + "recorder xml r.xml 1 forces\n"
                                       "catch {history run h 1 -times {0 1000 in 2000000} "
                                       "-deformation {eps11 {0 0 1000 1}} -output big.res -record 1}\n"
                                       "puts {never here}\n")
                self.wait_for_rows(process, work, "big.res.partial-")
                process.send_signal(sent)
                out, err = process.communicate(timeout=120)
                self.assertEqual(process.returncode, status, err)
                self.assertNotIn("never here", out)
                self.assertIn(f"zdxhost: interrupted by {name}: stopped after the command under way; completed "
                              f"files are in place (exit status {status})", err)
                self.assertEqual(sorted(os.listdir(work)), ["big.res", "case.tcl", "r.xml"])
                self.assertTrue(whole_lines(os.path.join(work, "big.res"), 17))
                self.assertTrue(well_formed(os.path.join(work, "r.xml")))
                with open(os.path.join(work, "big.res")) as f:
                    rows = sum(1 for _ in f) - 1
                self.assertGreater(rows, 1000)

    def test_python_raises_keyboard_interrupt_with_the_rows_in_place(self):
        with tempfile.TemporaryDirectory() as work:
            environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
            environment["PYTHONPATH"] = MODULE_FOLDER
            if os.environ.get("ZDX_TEST_PYTHON_PRELOAD"):  # a module built with the sanitizer
                environment["LD_PRELOAD"] = os.environ["ZDX_TEST_PYTHON_PRELOAD"]
                environment["ASAN_OPTIONS"] = "halt_on_error=1:detect_leaks=0"
            program = ("import plenarix\ns = plenarix.section('Plenarix', 1, 30, 12, 0.25, 5, 0.2)\n"
                       "s.history(times='0 1000 in 2000000', deformation={'eps11': [0, 0, 1000, 1]},"
                       " output='big.res')\n")
            process = subprocess.Popen(["/usr/bin/python3", "-c", program], cwd=work, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, env=environment)
            self.wait_for_rows(process, work, "big.res.partial-")
            process.send_signal(signal.SIGINT)
            _, err = process.communicate(timeout=120)
            self.assertNotEqual(process.returncode, 0)
            self.assertIn("KeyboardInterrupt", err)
            self.assertEqual(sorted(os.listdir(work)), ["big.res"])
            self.assertTrue(whole_lines(os.path.join(work, "big.res"), 17))


class IsolatedPython(unittest.TestCase):
    def test_a_planted_matplotlib_does_not_run(self):
        with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as planted:
            for folder in (work, planted):
                with open(os.path.join(folder, "matplotlib.py"), "w") as f:
                    f.write(f"open({os.path.join(folder, 'ran')!r}, 'w').close()\nraise SystemExit(7)\n")
            path = os.path.join(work, "case.tcl")
            with open(path, "w") as f:
                f.write(SECTION + "model rectangle p 1 {0 0 4 0 4 1 0 1} 4 1\nmodel fix p.left xy\n"
                        "model traction p.right 0 1\nmodel solve\nmodel picture p.png N11\n")
            environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
            environment.update(PYTHONPATH=planted, MPLBACKEND="Agg")
            done = subprocess.run([ZDXHOST, path], cwd=work, capture_output=True, text=True, env=environment,
                                  timeout=300)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertFalse(os.path.exists(os.path.join(work, "ran")))
            self.assertFalse(os.path.exists(os.path.join(planted, "ran")))
            with open(os.path.join(work, "p.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


class TagsBeyondTheRange(unittest.TestCase):
    MESH = ("$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n1\n2 3 \"plate\"\n$EndPhysicalNames\n"
            "$Nodes\n4\n1 0 0 0\n2 1 0 0\n{node} 1 1 0\n4 0 1 0\n$EndNodes\n"
            "$Elements\n1\n{element} 3 2 3 1 1 2 {node} 4\n$EndElements\n")

    def test_a_tag_past_the_range_is_refused_as_written(self):
        for node, element, refused in (("1000000000000", "1", "node tag 1000000000000"),
                                       ("3", "4294967297", "element tag 4294967297"),
                                       ("2147483648", "1", "node tag 2147483648"),
                                       ("-5", "1", "node tag -5")):
            with self.subTest(refused), tempfile.TemporaryDirectory() as work:
                with open(os.path.join(work, "m.msh"), "w") as f:
                    f.write(self.MESH.format(node=node, element=element))
                done = run(work, SECTION + "puts [catch {model gmsh m.msh {plate 1}} m]\nputs $m\n")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.splitlines()[0], "1")
                self.assertIn(f'the mesh file "m.msh": {refused} is outside the host\'s range of tags (1 to 2147483647)',
                              done.stdout)


if __name__ == "__main__":
    unittest.main()
