"""Checks of zdxhost's membrane model from outside: the .vtu files read by meshio, and errors
reported with the script's file and line."""
import os
import subprocess
import sys
import tempfile
import unittest

ZDXHOST = sys.argv.pop(1)
HERE = os.path.dirname(os.path.abspath(__file__))


def run(script, cwd, *args):
    return subprocess.run([ZDXHOST, script, *args], cwd=cwd, capture_output=True, text=True, timeout=300)


class VtuOutput(unittest.TestCase):
    def test_meshio_reads_what_the_model_holds(self):
        import meshio
        import numpy

        with tempfile.TemporaryDirectory() as work:
            done = run(os.path.join(HERE, "vtu_output.tcl"), work)
            self.assertEqual(done.returncode, 0, done.stderr)
            mesh = meshio.read(os.path.join(work, "plate.vtu"))
            nodes, cells = [], []
            with open(os.path.join(work, "plate.txt")) as values:
                for line in values:
                    words = line.split()
                    (nodes if words[0] == "node" else cells).append([float(w) for w in words[1:]])
            nodes = numpy.array(nodes)
            cells = numpy.array(cells)
            self.assertEqual(len(mesh.points), len(nodes))
            numpy.testing.assert_array_equal(mesh.points[:, 0:2], nodes[:, 1:3])
            numpy.testing.assert_array_equal(mesh.points[:, 2], 0)
            # Numbers are written in their shortest exact form: they read back bit for bit.
            numpy.testing.assert_array_equal(mesh.point_data["displacement"][:, 0:2], nodes[:, 3:5])
            numpy.testing.assert_array_equal(mesh.point_data["reaction"][:, 0:2], nodes[:, 5:7])
            for k, name in enumerate(["N11", "N22", "N12"]):
                numpy.testing.assert_array_equal(mesh.point_data[name].reshape(-1), nodes[:, 7 + k])
            quads = [block for block in mesh.cells if block.type == "quad"]
            self.assertEqual(len(quads), 1)
            self.assertEqual(quads[0].data.shape, (12, 4))
            element = mesh.cell_data["element"][0]
            numpy.testing.assert_array_equal(element.reshape(-1), cells[:, 0])
            for k, name in enumerate(["N11", "N22", "N12"]):
                numpy.testing.assert_allclose(mesh.cell_data[name][0].reshape(-1), cells[:, 1 + k], rtol=1e-14, atol=1e-14)
            # The reactions, all at the clamped edge, balance the traction (1, 0.5) over length 1.
            total = mesh.point_data["reaction"][:, 0:2].sum(axis=0)
            numpy.testing.assert_allclose(total, [-1, -0.5], rtol=1e-12)
            left = numpy.isclose(mesh.points[:, 0], 0)
            numpy.testing.assert_allclose(mesh.point_data["reaction"][left, 0:2].sum(axis=0), [-1, -0.5], rtol=1e-12)
            self.assertEqual([f for f in os.listdir(work) if f.startswith(".")], [])

    def test_triangles_are_vtk_triangles(self):
        import meshio

        with tempfile.TemporaryDirectory() as work:
            script = os.path.join(work, "tri.tcl")
            with open(script, "w") as f:
                f.write("section Plenarix 1 30 12 0.25 5 0.2\n"
                        "model rectangle p 1 {0 0 1 0 1 1 0 1} 2 1 tri\n"
                        "model fix p.left xy\nmodel load [lindex [model nodes p.right] 0] 1 0\n"
                        "model solve\nmodel vtu tri.vtu\n")
            done = run(script, work)
            self.assertEqual(done.returncode, 0, done.stderr)
            mesh = meshio.read(os.path.join(work, "tri.vtu"))
            self.assertEqual([(b.type, len(b.data)) for b in mesh.cells], [("triangle", 4)])


class Errors(unittest.TestCase):
    def failing(self, body, *args):
        with tempfile.TemporaryDirectory() as work:
            script = os.path.join(work, "bad.tcl")
            with open(script, "w") as f:
                f.write("section Plenarix 1 30 12 0.25 5 0.2\n" + body)
            done = run(script, work, *args)
            return done, work

    def test_file_and_line(self):
        done, work = self.failing("model rectangle p 1 {0 0 1 0 1 1 0 1} 2 2\n\nmodel traction p.middle 1 0\n")
        self.assertEqual(done.returncode, 1)
        self.assertIn("bad.tcl:4: model traction: no boundary named \"p.middle\"", done.stderr)

    def test_output_folder_that_cannot_be_written(self):
        done, work = self.failing("model rectangle p 1 {0 0 1 0 1 1 0 1} 2 2\nmodel fix p.left xy\n"
                                  "model solve\nfile mkdir locked\nfile attributes locked -permissions 0555\n"
                                  "model vtu locked/out.vtu\n")
        if os.geteuid() == 0:
            self.skipTest("root writes into any folder")
        self.assertEqual(done.returncode, 1)
        self.assertIn("bad.tcl:7: model vtu: cannot write \"locked/out.vtu\": no file can be made in the folder",
                      done.stderr)
        self.assertEqual(os.listdir(os.path.join(work, "locked")), [])

    def test_unconstrained_model(self):
        done, _ = self.failing("model rectangle p 1 {0 0 1 0 1 1 0 1} 2 2\nmodel solve\n")
        self.assertEqual(done.returncode, 1)
        self.assertIn("bad.tcl:3: model solve: the model is not held against rigid-body motion", done.stderr)

    def test_petsc_options_pass_through(self):
        with tempfile.TemporaryDirectory() as work:
            done = run(os.path.join(HERE, "solvers.tcl"), work, "-ksp_type", "gmres")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("command line: gmres + cholesky (mumps)", done.stdout)


class Picture(unittest.TestCase):
    def test_png_is_drawn(self):
        with tempfile.TemporaryDirectory() as work:
            script = os.path.join(work, "pic.tcl")
            with open(script, "w") as f:
                f.write("section Plenarix 1 30 12 0.25 5 0.2\n"
                        "model rectangle p 1 {0 0 4 0 4 1 0 1} 8 2\nmodel fix p.left xy\n"
                        "model traction p.right 0 1\nmodel solve\nmodel picture p.png N11\n")
            done = run(script, work)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(os.path.join(work, "p.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    unittest.main()
