"""np.dot of the levelling transform: the module writes it out in C++ only where the
host's numpy computes it by the reference BLAS (binding/blas_choice.h); under any
other BLAS it calls np.dot. The installation test of the laser levels a line scan and
counts its points by the sign of their levelled x, so one ulp of x' decides a verdict:
each case builds a line scan whose points lie where np.dot, as numpy runs it, and the
reference BLAS's sums put x' on different sides of 0, and compares the module's verdict
with the plain rendering's.

The cases: numpy as it runs here, and in a private /usr (private_usr.py) with Debian's
reference BLAS, and with Debian's OpenBLAS (downloaded by scripts/setup.sh), as the
libblas.so.3 (and liblapack.so.3) that numpy loads. Run as a script (`test_numpy_blas.py
FOLDER`), the file is the child that compares in such a /usr and prints JSON.
"""
import glob
import json
import os
import subprocess
import sys
import sysconfig

import numpy as np
import pytest

if __name__ == "__main__":
    import conftest  # noqa: F401  (the module and the renderings on sys.path)
    PREFIX = run_python = None  # the child makes no namespace of its own
else:
    from private_usr import PREFIX, run_python

MULTIARCH = sysconfig.get_config_var("MULTIARCH") or ""
LIBDIR = "/usr/lib/" + MULTIARCH
CACHE = os.environ.get("VORLEN_BLAS_CACHE", "/var/cache/vorlen-blas")
# Debian's architecture names of the machines whose setup downloads OpenBLAS.
ARCHITECTURES = {"x86_64-linux-gnu": "amd64"}
DEPTH, WINDOW = -150, -4000  # the installation test's constants


def levelled(line, k, b, by_dot):
    """x' and z' of the line scan's points: by np.dot, or by the reference BLAS's
    sums written out (each product and sum one numpy operation)."""
    a = np.array(line, dtype=float)
    theta = np.arctan(k)
    r = np.array([[np.cos(theta), -np.sin(theta)], [np.sin(theta), np.cos(theta)]])
    t = np.column_stack((a[:, 0], a[:, 2])) + np.array([0, -b])
    if by_dot:
        product = np.dot(t, r)
        return product[:, 0], product[:, 1]
    return (0.0 + t[:, 0] * r[0, 0]) + t[:, 1] * r[1, 0], (0.0 + t[:, 0] * r[0, 1]) + t[:, 1] * r[1, 1]


def verdict(xs, zs):
    normal = np.count_nonzero((WINDOW < xs) & (xs < 0) & (zs < DEPTH))
    error = np.count_nonzero((xs >= 0) & (zs < DEPTH))
    return 1 if normal == 0 or error > 0 else 0


def scans(seed):
    """A tilted table scan, and a line scan: one point in the normal window, then the
    points 1 mm and more below the bed line whose x' np.dot makes negative and the
    reference BLAS's sums 0 or more, as np.dot computes them in the final scan."""
    rng = np.random.default_rng(seed)
    tilt, height = rng.uniform(0.002, 0.05), rng.uniform(20000, 30000)
    table = [[x, 0.0, height + tilt * x + rng.uniform(-3, 3)] for x in np.arange(-10000.0, 10000.0, 100.0)]
    p1 = np.array(table)
    k, b = np.polyfit(p1[50:-50, 0], p1[50:-50, 2], 1)
    normal = [-2000.0, 0.0, float(b + k * -2000.0 - 1000.0)]
    line = [normal]
    for w in -1000.0 - np.arange(300) * 0.731:
        z = float(w + b)
        x0 = -(z - b) * np.tan(np.arctan(k))
        for step in range(-4, 5):  # x0 and its neighbours, ulp by ulp
            line.append([float((np.array([x0]).view(np.int64) + step).view(np.float64)[0]), 0.0, z])
    candidates = len(line) - 1
    for _ in range(8):
        xd, zd = levelled(line, k, b, True)
        xr, zr = levelled(line, k, b, False)
        apart = [p for p, a, c, d, e in zip(line[1:], xd[1:], xr[1:], zd[1:], zr[1:])
                 if a < 0 <= c and d < DEPTH and e < DEPTH]
        if len(apart) == len(line) - 1:
            break
        line = [normal] + apart
    xd, zd = levelled(line, k, b, True)
    xr, zr = levelled(line, k, b, False)
    return table, line, {"candidates": candidates, "apart": len(line) - 1,
                         "dot_differs": int(np.count_nonzero((xd != xr) | (zd != zr))),
                         "by_dot": verdict(xd, zd), "by_reference_sums": verdict(xr, zr)}


def blas_libraries():
    """The BLAS libraries this process has loaded, by their real paths."""
    with open("/proc/self/maps") as maps:
        paths = {line.split(None, 5)[5].strip() for line in maps if len(line.split(None, 5)) == 6}
    return sorted(p for p in paths if "blas" in os.path.basename(p))


def compare(folder):
    import tovalux
    from reference import calib as reference
    outcomes = []
    for seed in range(3):
        table, line, outcome = scans(seed)
        paths = [os.path.join(folder, "%s%d.json" % (name, seed)) for name in ("table", "line")]
        for path, points in zip(paths, (table, line)):
            with open(path, "w") as f:
                f.write(json.dumps(points))
        outcome["module"] = tovalux.ai_laser_install_factory(*paths)
        outcome["rendering"] = reference.ai_laser_install_factory(*paths)
        outcomes.append(outcome)
    return {"blas": blas_libraries(), "outcomes": outcomes}


def private_blas(tmp_path, links):
    """A private /usr whose library folder has `links` (name: target), as the
    alternatives of the BLAS packages make them; the comparison run there."""
    folder = tmp_path / "upper" / "lib" / MULTIARCH
    folder.mkdir(parents=True, exist_ok=True)
    for name, target in links.items():
        os.symlink(target, str(folder / name))
    here = os.path.dirname(os.path.abspath(__file__))
    child = run_python(tmp_path, "import runpy, sys; sys.argv[0] = %r; runpy.run_path(%r, run_name='__main__')"
                       % (__file__, __file__), str(tmp_path), python_path=[here])
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout)


def check(result, optimised):
    for outcome in result["outcomes"]:
        assert outcome["module"] == outcome["rendering"], outcome
        assert outcome["rendering"] == outcome["by_dot"], outcome
        if optimised:
            # The scan tells the two apart: a module that wrote np.dot out would differ.
            assert outcome["apart"] > 0 and outcome["by_reference_sums"] != outcome["by_dot"], outcome
        else:
            assert outcome["dot_differs"] == 0, outcome


def test_numpy_as_it_runs_here(tmp_path):
    result = compare(str(tmp_path))
    reference_blas = all(os.path.basename(os.path.dirname(p)) == "blas" for p in result["blas"])
    check(result, optimised=not reference_blas)


needs_namespace = pytest.mark.skipif(PREFIX is None, reason="no private mount namespace on this machine")


@needs_namespace
@pytest.mark.skipif(not os.path.exists(LIBDIR + "/blas/libblas.so.3"), reason="no reference BLAS here")
def test_reference_blas(tmp_path):
    result = private_blas(tmp_path, {"libblas.so.3": "blas/libblas.so.3", "liblapack.so.3": "lapack/liblapack.so.3"})
    assert result["blas"] and all("/blas/libblas.so.3" in p for p in result["blas"]), result["blas"]
    check(result, optimised=False)


if MULTIARCH in ARCHITECTURES:
    @needs_namespace
    def test_openblas(tmp_path):
        debs = glob.glob(os.path.join(CACHE, "libopenblas0-pthread_*_%s.deb" % ARCHITECTURES[MULTIARCH]))
        assert debs, "no OpenBLAS package in %s: run scripts/setup.sh" % CACHE
        unpacked = tmp_path / "deb"
        subprocess.run(["dpkg-deb", "-x", debs[0], str(unpacked)], check=True)
        os.makedirs(str(tmp_path / "upper" / "lib"))
        os.rename(str(unpacked / "usr" / "lib" / MULTIARCH), str(tmp_path / "upper" / "lib" / MULTIARCH))
        result = private_blas(tmp_path, {name: "openblas-pthread/" + name
                                         for name in ("libblas.so.3", "liblapack.so.3", "libopenblas.so.0")})
        assert any("openblas" in p for p in result["blas"]), result["blas"]
        check(result, optimised=True)


if __name__ == "__main__":
    print(json.dumps(compare(sys.argv[1])))
