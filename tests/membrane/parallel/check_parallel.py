"""zdxhost under mpirun: the same answers on P processes as on one, the partition in the .vtu
file, and a failure of one process stopping every process with its message.

Usage: check_parallel.py ZDXHOST PROCESSES MPIEXEC [FLAGS...] NUMPROC_FLAG (mpirun ... -n)"""
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

ZDXHOST = sys.argv.pop(1)
PROCESSES = int(sys.argv.pop(1))
MPIEXEC = sys.argv[1:]
del sys.argv[1:]
HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = ["cook", "strip", "regions", "plate"]
# No run here takes more than a few seconds (a minute under the sanitizers on a loaded machine,
# whose test setup gives a larger bound); a hang is a failure, not a wait.
BOUND = float(os.environ.get("ZDX_MPI_BOUND", "300"))


def mpirun(processes, *words, cwd, env=None):
    command = [*MPIEXEC, str(processes), ZDXHOST, *words]
    began = time.monotonic()
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=BOUND,
                          env=None if env is None else {**os.environ, **env})
    return done, time.monotonic() - began


def plain(*words, cwd):
    return subprocess.run([ZDXHOST, *words], cwd=cwd, capture_output=True, text=True, timeout=BOUND)


def table(path):
    with open(path) as f:
        return [[float(w) for w in line.split()] for line in f if line.strip()]


class SameAnswers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        work = cls.work.name
        # The reference: one process, no mpirun, the direct factorisation.
        done = plain(os.path.join(HERE, "models.tcl"), os.path.join(work, "one"), "direct", cwd=work)
        assert done.returncode == 0, done.stderr
        cls.runs = {}
        cls.single, _ = mpirun(1, os.path.join(HERE, "models.tcl"), os.path.join(work, "single"), "direct", cwd=work)
        for method in ["default", "direct", "multigrid"]:
            done, _ = mpirun(PROCESSES, os.path.join(HERE, "models.tcl"), os.path.join(work, method), method, cwd=work)
            cls.runs[method] = done

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def compare(self, method, tolerance):
        done = self.runs[method]
        self.assertEqual(done.returncode, 0, done.stderr)
        # Standard output comes once, from process 0.
        self.assertEqual(done.stdout.count("cook:"), 1, done.stdout)
        self.assertIn(f"{PROCESSES} processes", done.stdout)
        for name in MODELS:
            with self.subTest(model=name):
                one = table(os.path.join(self.work.name, f"one.{name}.txt"))
                many = table(os.path.join(self.work.name, f"{method}.{name}.txt"))
                self.assertEqual([row[0] for row in one], [row[0] for row in many])
                # Displacements, reactions, resultants: each group relative to its largest value.
                for first, last, what in [(1, 3, "displacement"), (3, 5, "reaction"), (5, 8, "resultant")]:
                    largest = max(abs(v) for row in one for v in row[first:last])
                    worst = max(abs(a - b) for r, s in zip(one, many) for a, b in zip(r[first:last], s[first:last]))
                    self.assertLessEqual(worst, tolerance * largest, f"{name} {what}: {worst} of {largest}")

    def test_one_process_under_mpirun_is_the_plain_run_bit_for_bit(self):
        self.assertEqual(self.single.returncode, 0, self.single.stderr)
        for name in [f"{model}.txt" for model in MODELS] + ["vtu"]:
            with open(os.path.join(self.work.name, f"one.{name}"), "rb") as a, \
                 open(os.path.join(self.work.name, f"single.{name}"), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)

    def test_default_solver_agrees_with_one_process_factorisation(self):
        self.compare("default", 1e-8)
        self.assertIn("cook: cg + gamg", self.runs["default"].stdout)
        self.assertIn("strip: preonly + cholesky (mumps)", self.runs["default"].stdout)

    def test_parallel_factorisation_agrees(self):
        self.compare("direct", 1e-10)
        # Asked for by name, the factorisation holds at any size: MUMPS over every process, also
        # for the models large enough for multigrid by default.
        for name in MODELS:
            self.assertIn(f"{name}: preonly + cholesky (mumps)", self.runs["direct"].stdout)

    def test_multigrid_by_name_agrees(self):
        self.compare("multigrid", 1e-8)

    def test_vtu_holds_the_partition(self):
        import meshio
        import numpy

        mesh = meshio.read(os.path.join(self.work.name, "default.vtu"))
        partition = numpy.concatenate([block.reshape(-1) for block in mesh.cell_data["partition"]])
        # Every process has a share, and the shares are near equal.
        counts = numpy.bincount(partition.astype(int), minlength=PROCESSES)
        self.assertEqual(len(counts), PROCESSES)
        self.assertGreater(counts.min(), 0.8 * len(partition) / PROCESSES, counts)
        one = meshio.read(os.path.join(self.work.name, "one.vtu"))
        self.assertTrue(all((block == 0).all() for block in one.cell_data["partition"]))
        # The same grid and results as one process's file, up to the order of points and cells
        # (written from the divided model, without any process holding it whole).
        sys.path.insert(0, HERE)
        import samegrid
        for field, worst in samegrid.differences(os.path.join(self.work.name, "one.vtu"),
                                                 os.path.join(self.work.name, "default.vtu")).items():
            self.assertLessEqual(worst, 1e-8, field)
        # A .vtu is one file, written once; a .pvtu has one piece per process; no temporary files left.
        runs = {"one": 1, "single": 1, "default": PROCESSES, "direct": PROCESSES, "multigrid": PROCESSES}
        expected = [f"{run}{ending}" for run, count in runs.items()
                    for ending in [".vtu", ".pvtu"] + [f"_{p}.vtu" for p in range(count)]]
        self.assertEqual(sorted(f for f in os.listdir(self.work.name) if f.endswith("vtu") or f.startswith(".")),
                         sorted(expected))

    def test_pvtu_pieces_each_hold_their_process_elements(self):
        import meshio
        import numpy

        whole = meshio.read(os.path.join(self.work.name, "default.vtu"))
        with open(os.path.join(self.work.name, "default.pvtu")) as f:
            sources = re.findall(r'<Piece Source="([^"]+)"/>', f.read())
        self.assertEqual(sources, [f"default_{p}.vtu" for p in range(PROCESSES)])
        place = {tuple(point): i for i, point in enumerate(whole.points)}
        tags = numpy.concatenate([block.reshape(-1) for block in whole.cell_data["element"]])
        seen = []
        for rank, source in enumerate(sources):
            with self.subTest(piece=rank):
                piece = meshio.read(os.path.join(self.work.name, source))
                partition = numpy.concatenate([block.reshape(-1) for block in piece.cell_data["partition"]])
                self.assertGreater(len(partition), 0)
                self.assertTrue((partition == rank).all())
                seen.extend(numpy.concatenate([block.reshape(-1) for block in piece.cell_data["element"]]))
                # Every point of the piece is a point of the whole, with the same fields.
                at = [place[tuple(point)] for point in piece.points]
                for field in ["displacement", "reaction", "N11", "N22", "N12"]:
                    numpy.testing.assert_array_equal(piece.point_data[field], whole.point_data[field][at])
        # Together the pieces hold every element once.
        self.assertEqual(sorted(seen), sorted(tags))
        try:
            from vtkmodules.vtkIOXML import vtkXMLPUnstructuredGridReader
        except ImportError:
            return
        reader = vtkXMLPUnstructuredGridReader()
        reader.SetFileName(os.path.join(self.work.name, "default.pvtu"))
        reader.Update()
        self.assertEqual(reader.GetOutput().GetNumberOfCells(), len(tags))

    def test_each_process_reports_its_share(self):
        shares = re.findall(r"share (\w+) (\d+) (\d+) (\d+) ([0-9.]+) (\d+) (\d+) (\d+) (\d+)",
                            self.runs["default"].stderr)
        for name in MODELS:
            with self.subTest(model=name):
                rows = [row for row in shares if row[0] == name]
                self.assertEqual(sorted(int(row[1]) for row in rows), list(range(PROCESSES)))
                one = table(os.path.join(self.work.name, f"one.{name}.txt"))
                # Every node is owned by one process; the elements are divided near evenly.
                self.assertEqual(sum(int(row[3]) for row in rows), len(one))
                elements = [int(row[2]) for row in rows]
                self.assertGreater(min(elements), 0.8 * sum(elements) / PROCESSES, elements)
                self.assertTrue(all(float(row[4]) > 0 for row in rows))
                # Each process holds only its part: every element on one process, and no more nodes
                # than its share of them and the layer it shares with its neighbours.
                local_elements = [int(row[5]) for row in rows]
                local_nodes = [int(row[6]) for row in rows]
                whole_elements, whole_nodes = int(rows[0][7]), int(rows[0][8])
                self.assertEqual(whole_nodes, len(one))
                self.assertEqual(local_elements, elements)
                self.assertEqual(sum(local_elements), whole_elements)
                self.assertLess(max(local_nodes), 1.25 * whole_nodes / PROCESSES + 3 * whole_nodes ** 0.5, local_nodes)
                self.assertGreaterEqual(sum(local_nodes), whole_nodes)

    def test_partition_lists_every_process(self):
        # Process 0's list of every process's share is what each process says of itself, and the
        # memory shares are the parts of the sum of the peaks.
        number = r"([0-9.eE+-]+)"
        listed = re.findall(r"partition (\w+) (\d+) (\d+) (\d+) (\d+) (\d+) " + number + " " + number,
                            self.runs["default"].stdout.replace("\r", ""))
        shares = re.findall(r"share (\w+) (\d+) (\d+) (\d+) [0-9.]+ (\d+) (\d+)", self.runs["default"].stderr)
        single = re.findall(r"partition (\w+) (\d+) (\d+) (\d+) (\d+) (\d+) " + number + " " + number,
                            self.single.stdout.replace("\r", ""))
        for name in MODELS:
            with self.subTest(model=name):
                rows = [row for row in listed if row[0] == name]
                self.assertEqual([int(row[1]) for row in rows], list(range(PROCESSES)))
                said = {int(row[1]): [int(w) for w in row[2:]] for row in shares if row[0] == name}
                self.assertEqual({int(row[1]): [int(w) for w in row[2:6]] for row in rows}, said)
                peaks = [float(row[6]) for row in rows]
                memory = [float(row[7]) for row in rows]
                self.assertTrue(all(peak > 0 for peak in peaks), peaks)
                for peak, share in zip(peaks, memory):
                    self.assertAlmostEqual(share, peak / sum(peaks), delta=1e-3)
                self.assertAlmostEqual(sum(memory), 1.0, delta=1e-9)
                # One process holds the whole model and all of the memory.
                alone = [row for row in single if row[0] == name]
                self.assertEqual(len(alone), 1)
                self.assertEqual(int(alone[0][2]), sum(int(row[2]) for row in rows))
                self.assertEqual(float(alone[0][7]), 1.0)


class ParallelFactorisations(unittest.TestCase):
    def test_mumps_and_superlu_dist_agree(self):
        # Cook's panel: `direct` is MUMPS over every process, and PETSc's options choose
        # SuperLU_dist's LU instead (one thread a process: its threads would crowd the cores).
        script = ("section Plenarix 1 1.0 1.0 [expr {1.0 / 3.0}] 0.375 1.0\n"
                  "model rectangle panel 1 {0 0 48 44 48 60 0 44} 64 64\n"
                  "model fix panel.left xy\nmodel traction panel.right 0 [expr {1.0 / 16.0}]\n"
                  "set tip [lindex [model nodes panel.right] 32]\n"
                  "foreach options {{} {-pc_type lu -pc_factor_mat_solver_type superlu_dist}} {\n"
                  "  set figures [model solve direct $options]\n"
                  "  puts \"[dict get $figures solver]: [model displacement $tip]\"\n"
                  "}\n")
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "factorise.tcl")
            with open(path, "w") as f:
                f.write(script)
            done, _ = mpirun(PROCESSES, path, cwd=work, env={"OMP_NUM_THREADS": "1"})
        self.assertEqual(done.returncode, 0, done.stderr)
        found = dict((name, [float(w) for w in values.split()])
                     for name, values in re.findall(r"^(preonly \+ [^:]+): (.+)$", done.stdout.replace("\r", ""), re.M))
        self.assertEqual(sorted(found), ["preonly + cholesky (mumps)", "preonly + lu (superlu_dist)"], done.stdout)
        mumps, superlu = found["preonly + cholesky (mumps)"], found["preonly + lu (superlu_dist)"]
        # The mid-point of the loaded edge: 23.9 (the converged value is 23.96).
        self.assertAlmostEqual(mumps[1], 23.9, delta=0.1)
        for a, b in zip(mumps, superlu):
            self.assertAlmostEqual(a, b, delta=1e-10 * abs(mumps[1]))


class ScriptOnStandardInput(unittest.TestCase):
    def test_every_process_runs_it(self):
        # mpirun gives standard input to process 0 alone, which hands the script to the others.
        script = ("section Plenarix 1 30 12 0.25 5 0.2\n"
                  "model rectangle panel 1 {0 0 4 0 4 1 0 1} 8 2\n"
                  "model fix panel.left xy\nmodel traction panel.right 0 1\nmodel solve\n"
                  "puts stderr \"process [model rank]: [model displacement 27]\"\n")
        with tempfile.TemporaryDirectory() as work:
            done = subprocess.run([*MPIEXEC, str(PROCESSES), ZDXHOST, "-"], input=script, cwd=work,
                                  capture_output=True, text=True, timeout=BOUND)
            one = subprocess.run([ZDXHOST, "-"], input=script, cwd=work, capture_output=True, text=True,
                                 timeout=BOUND)
        self.assertEqual(done.returncode, 0, done.stderr)
        # Each process's line, wherever mpirun's merge of the processes' standard error put it.
        found = re.compile(r"process (\d+): ([-+0-9.eE]+) ([-+0-9.eE]+)")
        answer = [float(w) for w in found.findall(one.stderr)[0][1:]]
        answers = {}
        for rank, ux, uy in found.findall(done.stderr):
            answers.setdefault(int(rank), []).append([float(ux), float(uy)])
        self.assertEqual(sorted(answers), list(range(PROCESSES)), done.stderr)
        for rank, values in answers.items():
            self.assertEqual(len(values), 1, done.stderr)
            for a, b in zip(values[0], answer):
                self.assertAlmostEqual(a, b, delta=1e-10 * abs(b))


class DividedMechanisms(unittest.TestCase):
    def test_rigid_body_messages_as_on_one_process(self):
        # The check runs on the divided model (each process's sums over its own nodes, reduced per
        # connected part); its message is the one-process one, naming the part's first node.
        cases = [("model fix panel.left y", "it can move in x"),
                 ("model fix panel.left x", "it can move in y"),
                 ("model fix [lindex [model nodes panel.left] 0] xy", "it can turn in its plane")]
        for fixing, free in cases:
            with self.subTest(free=free), tempfile.TemporaryDirectory() as work:
                script = os.path.join(work, "free.tcl")
                with open(script, "w") as f:
                    f.write("section Plenarix 1 30 12 0.25 5 0.2\n"
                            "model rectangle panel 1 {0 0 4 0 4 1 0 1} 16 4\n"
                            f"{fixing}\nmodel traction panel.right 0 1\n"
                            "if {[catch {model solve} message]} { puts stderr \"rank [model rank]: $message\" }\n")
                done, _ = mpirun(PROCESSES, script, cwd=work)
                one = plain(script, cwd=work)
                self.assertEqual(done.returncode, 0, done.stderr)
                expected = re.findall(r"rank 0: (.*)", one.stderr)
                self.assertEqual(len(expected), 1, one.stderr)
                self.assertIn(free, expected[0])
                self.assertIn("the part that holds node 1 is free", expected[0])
                got = re.findall(r"rank (\d+): (.*)", done.stderr)
                self.assertEqual(sorted(int(rank) for rank, _ in got), list(range(PROCESSES)), done.stderr)
                self.assertTrue(all(message == expected[0] for _, message in got), got)


class Mixtures(unittest.TestCase):
    def test_hand_made_elements_added_to_a_divided_mesh(self):
        # A divided rectangle, solved; then a node and a triangle by hand on its right edge (the
        # model is gathered whole first), solved again: the same answers as one process's.
        script = ("section Plenarix 1 30 12 0.25 5 0.2\n"
                  "model rectangle panel 1 {0 0 4 0 4 1 0 1} 8 2\n"
                  "model fix panel.left xy\nmodel traction panel.right 0 1\nmodel solve direct\n"
                  "set before [model displacement 27]\n"
                  "model node 100 4.5 0.5\nmodel element tri 100 1 18 100 27\nmodel load 100 0 0.5\n"
                  "model solve direct\n"
                  "set info [model info]\n"
                  "puts stderr \"rank [model rank]: $before [model displacement 100] [model reaction 1]"
                  " [dict get $info localElements] [dict get $info elements]\"\n")
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "mixture.tcl")
            with open(path, "w") as f:
                f.write(script)
            done, _ = mpirun(PROCESSES, path, cwd=work)
            one = plain(path, cwd=work)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(one.returncode, 0, one.stderr)
        found = re.compile(r"rank (\d+): (.*)")
        expected = [float(w) for w in found.findall(one.stderr)[0][1].split()]
        got = found.findall(done.stderr)
        self.assertEqual(sorted(int(rank) for rank, _ in got), list(range(PROCESSES)), done.stderr)
        for _, line in got:
            values = [float(w) for w in line.split()]
            # Held whole after the hand-made element: every process holds all 17 elements.
            self.assertEqual(values[-2:], [17, 17])
            for a, b in zip(values[:-2], expected[:-2]):
                self.assertAlmostEqual(a, b, delta=1e-10 * max(abs(b), 1e-300) + 1e-14)


class OneProcessFails(unittest.TestCase):
    """Each script fails on the last process alone, while the others go on to a collective step."""

    def stops(self, body, message, env=None):
        last = PROCESSES - 1
        with tempfile.TemporaryDirectory() as work:
            script = os.path.join(work, "fails.tcl")
            with open(script, "w") as f:
                f.write("section Plenarix 1 30 12 0.25 5 0.2\n"
                        "model rectangle panel 1 {0 0 4 0 4 1 0 1} 8 2\n"
                        "model fix panel.left xy\nmodel traction panel.right 0 1\n"
                        f"if {{[model rank] == {last}}} {{\n{body}\n}}\n"
                        "model solve\nputs solved\n")
            done, seconds = mpirun(PROCESSES, script, cwd=work, env=env)
        self.assertNotEqual(done.returncode, 0)
        self.assertLess(seconds, 60)
        self.assertIn(message, done.stderr)
        return done

    def test_script_error(self):
        done = self.stops("error {only this process}", "fails.tcl:5: only this process")
        self.assertIn(f"zdxhost: process {PROCESSES - 1} of {PROCESSES} failed; stopping every process", done.stderr)
        self.assertNotIn("solved", done.stdout)

    def test_bad_mesh(self):
        self.stops("model gmsh missing.msh {plate 1}", "missing.msh")

    def test_exit_with_a_failure(self):
        self.stops("exit 3", f"zdxhost: process {PROCESSES - 1} of {PROCESSES} failed; stopping every process")

    def test_ending_early_while_the_others_solve(self):
        # The others wait at the solve for a process that has left; it waits for them at the end,
        # a bounded time, and then stops them all.
        done = self.stops("exit 0", f"zdxhost: process {PROCESSES - 1} of {PROCESSES} ended its script, but not "
                          "every process had ended its own 3 s later", env={"ZDX_MPI_WAIT_SECONDS": "3"})
        self.assertNotIn("solved", done.stdout)

    def test_a_section_missing_on_one_process_fails_the_solve_on_all(self):
        # The copies are made by each process from its own sections; the solve fails on every
        # process with the message of the one that could not make them, which it names.
        last = PROCESSES - 1
        done = self.stops("sec remove 1", f"process {last} of {PROCESSES}: element")
        self.assertIn("which no longer exists", done.stderr)

    def test_solver_failure(self):
        # A mechanism (nothing fixed in y) found by every process alike; the script sees the error.
        with tempfile.TemporaryDirectory() as work:
            script = os.path.join(work, "mechanism.tcl")
            with open(script, "w") as f:
                f.write("section Plenarix 1 30 12 0.25 5 0\n"
                        "model rectangle panel 1 {0 0 4 0 4 1 0 1} 8 2\n"
                        "model fix panel.left xy\nmodel traction panel.right 0 1\n"
                        "model solve\n")
            done, seconds = mpirun(PROCESSES, script, cwd=work)
        self.assertNotEqual(done.returncode, 0)
        self.assertLess(seconds, 60)
        self.assertIn("mechanism.tcl:5", done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
