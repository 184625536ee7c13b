"""The module frame: start-up, names, calling forms and traceback entries."""
import inspect
import os
import subprocess
import sys
import textwrap
import traceback

import pytest

import tovalux

ENTRIES = [
    ("ai_img_judge", ()),
    ("open_point_xyz", ("txt_save_path",)),
    ("laser_level", ("point_xyz",)),
    ("euclidean_distance", ("k", "h", "pointIndex")),
    ("euclidean_distance_jiasu", ("k", "h", "pointIndex")),
    ("linear_fit", ("x_list", "y_list")),
    ("first_layer_detect_linear_fit", ("point_xyz_list_1",)),
    ("straight_line_equation_for_y", ("k", "b", "x_input")),
    ("select_line", ("line1", "line2", "line3")),
    ("flow_detection", ("point_xyz_list",)),
    ("flow_detection_new", ("scan_flow_table_point_path", "scan_flow_line_point_path")),
    ("bed_pointcloud", ("point_xyz_list", "bed_current_xyz")),
    ("fit_plane", ("x_list", "y_list", "z_list")),
    ("point_to_plane_distance", ("test_point", "coefficient_plane_fit")),
    ("first_layer_detect_height", ("point_xyz_list_1", "point_xyz_list_2", "point_xyz_list_gcode")),
    ("First_Layer_Detect_New", ("scan1_path", "scan2_path", "gcode_pointcloud_path")),
    ("readPoints", ("filename",)),
    ("readPointsPly", ("filename",)),
    ("TwoPointCalib", ("scan1",)),
    ("linear_regression", ("x", "y")),
    ("get_distance_from_point_to_line_arrary", ("pointX", "pointY", "A", "B", "C")),
    ("get_xy_offset", ("scan1", "scan2", "cx", "cy")),
    ("flow_detection_new_version", ("scan_flow_table_point_path", "scan_flow_line_point_path")),
    ("flow_detection_new_version_4node", ("scan_flow_table_point_path", "scan_flow_line_point_path")),
    ("flow_detection_matrix", ("scan1_path", "scan2_path")),
    ("pointcloud_fusion", ("pc1", "pc2")),
    ("fill_pointcloud", ("pc",)),
    ("TwoPointCalibFuse", ("pc1", "pc2")),
    ("ai_laser_install_factory", ("laser_auto_test_table_point", "laser_auto_test_line_point")),
    ("readXYZ", ("file_path",)),
    ("getOffsetXYbyICP", ("pts_t", "pts_s")),
    ("offsetDxDy", ("table_path_file", "scan_path_file")),
]

BLANK = "\n    "
TEXT_A = ("\n    :param: point_xyz (list) : Point cloud data\n"
          "    :return: z_mean (float) : Average distance to laser emitter\n    ")
TEXT_B = ("把标点板坐标系转为热床坐标系\n        标定板坐标系单位：毫米\n        热床坐标系单位：毫米"
          "\n        point_xyz_list：激光点云数据\n        bed_current_xyz：当前位置喷头所在的坐标系\n\n    ")
TEXT_E = ("测量首层打印的高度\n    : 点云数据需 转变为热床坐标系\n    :输入打印之前，首层打印预选位置的点云数据"
          "\n    :输入打印首层之后，首层打印的位置的点云数据\n    :point_xyz_list_1 : 打印首层之前，预打印区域的点云"
          "\n    :point_xyz_list_2 : 打印首层之后，预打印区域的点云\n    :point_xyz_list_gcode : gcode还原出来的点云\n\n    ")
DOCS = {
    "laser_level": TEXT_A, "euclidean_distance": BLANK, "linear_fit": BLANK,
    "first_layer_detect_linear_fit": BLANK, "straight_line_equation_for_y": BLANK,
    "flow_detection": BLANK, "bed_pointcloud": TEXT_B, "fit_plane": "平面拟合",
    "point_to_plane_distance": "点面距离", "first_layer_detect_height": TEXT_E,
}


def run_host(code, **env):
    """Runs `code` in a fresh host process that sees this build of the module."""
    environment = dict(os.environ, PYTHONPATH=os.path.dirname(tovalux.__file__), **env)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=environment, timeout=120)


def entry_names(tb):
    return [(frame.name, frame.filename) for frame in traceback.extract_tb(tb)]


def test_namespace_binds_imports_then_entries_in_order():
    # A fresh process: other tests rebind names in this one's module.
    result = run_host("""
        import collections, json, math, numpy, os, random, tovalux
        print([name for name in vars(tovalux) if not name.startswith("__")])
        assert (tovalux.math, tovalux.np, tovalux.random, tovalux.os, tovalux.json, tovalux.Counter) == (
            math, numpy, random, os, json, collections.Counter)
        assert tovalux.__doc__ is None and tovalux.__name__ == "tovalux"
        assert not hasattr(tovalux, "dx_avr") and not hasattr(tovalux, "dy_avr")
    """)
    assert result.returncode == 0, result.stderr
    names = ["math", "np", "random", "os", "json", "Counter"] + [name for name, _ in ENTRIES]
    assert result.stdout == repr(names) + "\n"


@pytest.mark.parametrize("name,params", ENTRIES)
def test_entry_function_identity(name, params):
    function = getattr(tovalux, name)
    assert (function.__name__, function.__qualname__, function.__module__) == (name, name, "tovalux")
    assert function.__doc__ == DOCS.get(name)
    assert tuple(inspect.signature(function).parameters) == params



@pytest.mark.parametrize("call,message", [
    (lambda: tovalux.ai_img_judge(1), "ai_img_judge() takes no arguments (1 given)"),
    (lambda: tovalux.ai_img_judge(1, 2), "ai_img_judge() takes no arguments (2 given)"),
    (lambda: tovalux.ai_img_judge(x=1), "ai_img_judge() takes no keyword arguments"),
    (lambda: tovalux.ai_img_judge(1, x=1), "ai_img_judge() takes no keyword arguments"),
    (lambda: tovalux.laser_level(), "laser_level() takes exactly one argument (0 given)"),
    (lambda: tovalux.laser_level([], []), "laser_level() takes exactly one argument (2 given)"),
    (lambda: tovalux.laser_level(point_xyz=[]), "laser_level() takes no keyword arguments"),
    (lambda: tovalux.laser_level([], point_xyz=[]), "laser_level() takes no keyword arguments"),
    (lambda: tovalux.laser_level(**{}), "laser_level() takes exactly one argument (0 given)"),
])
def test_no_argument_and_one_argument_forms_fail_before_entry(call, message):
    with pytest.raises(TypeError) as error:
        call()
    assert str(error.value) == message
    assert all(not name.startswith("tovalux") for name, _ in entry_names(error.tb))


@pytest.mark.parametrize("args,kwargs,message", [
    (([1],), {}, "linear_fit() takes exactly 2 positional arguments (1 given)"),
    ((), {"x_list": [1]}, "linear_fit() takes exactly 2 positional arguments (1 given)"),
    ((), {"y_list": [1]}, "linear_fit() takes exactly 2 positional arguments (0 given)"),
    (([1], [2], [3]), {}, "linear_fit() takes exactly 2 positional arguments (3 given)"),
    (([1], [2], [3]), {"x_list": [1]}, "linear_fit() takes exactly 2 positional arguments (3 given)"),
    ((), {}, "linear_fit() takes exactly 2 positional arguments (0 given)"),
    (([1], [2]), {"x_list": [3]}, "linear_fit() got multiple values for keyword argument 'x_list'"),
    (([1], [2]), {"z": [3]}, "linear_fit() got an unexpected keyword argument 'z'"),
    (([1],), {"y_list": [2], "x_list": [3]}, "linear_fit() got multiple values for keyword argument 'x_list'"),
    (([1],), {"y_list": [2], "z": [3], "x_list": [3]}, "linear_fit() got an unexpected keyword argument 'z'"),
    ((), {"x_list": [1], "z": [2]}, "linear_fit() takes exactly 2 positional arguments (1 given)"),
])
def test_positional_or_keyword_binding_errors(args, kwargs, message):
    with pytest.raises(TypeError) as error:
        tovalux.linear_fit(*args, **kwargs)
    assert str(error.value) == message
    assert entry_names(error.tb)[-1] == ("tovalux.linear_fit", "tovalux")


def test_keywords_made_at_run_time_bind_as_written_ones():
    # Keywords written in a call are interned strs; these are made anew.
    x_list, y_list = "".join(["x_", "list"]), "".join(["y_", "list"])
    assert tovalux.linear_fit(**{y_list: [1.0, 3.0], x_list: [0.0, 1.0]}) == tovalux.linear_fit([0.0, 1.0], [1.0, 3.0])
    with pytest.raises(TypeError, match="got multiple values for keyword argument 'x_list'"):
        tovalux.linear_fit([0.0, 1.0], [1.0, 3.0], **{x_list: [2.0]})


def test_missing_keyword_counts_the_parameters_before_it():
    # A is given by name, B is not: three parameters stand before the missing one.
    with pytest.raises(TypeError, match=r"takes exactly 5 positional arguments \(3 given\)"):
        tovalux.get_distance_from_point_to_line_arrary(1, 2, C=3, A=1)


def test_exception_leaving_an_entry_carries_its_traceback_entry(tmp_path):
    with pytest.raises(FileNotFoundError) as error:
        tovalux.readPoints(str(tmp_path / "missing.txt"))
    assert entry_names(error.tb)[-1] == ("tovalux.readPoints", "tovalux")


def test_second_import_returns_the_same_object_and_runs_nothing():
    result = run_host("""
        import sys, tovalux
        first = tovalux
        tovalux.json = "kept"
        tovalux.added = 1
        del sys.modules["tovalux"]
        import tovalux
        assert tovalux is first and tovalux.json == "kept" and tovalux.added == 1
        import importlib
        assert importlib.reload(tovalux) is first and tovalux.json == "kept"
        print("same")
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "same\n"


def test_second_interpreter_is_refused():
    result = run_host("""
        import _xxsubinterpreters as interpreters, sys, tovalux
        sub = interpreters.create()
        try:
            interpreters.run_string(sub, "import sys; sys.path[:0] = %r; import tovalux" % (sys.path,))
        except interpreters.RunFailedError as error:
            print(error)
    """)
    assert result.returncode == 0, result.stderr
    assert "ImportError" in result.stdout
    assert result.stdout.endswith(": Interpreter change detected - this module can only be loaded "
                                  "into one interpreter per process.\n")


def test_executing_on_another_module_object_is_refused():
    result = run_host("""
        import importlib.util
        spec = importlib.util.find_spec("tovalux")
        first = importlib.util.module_from_spec(spec)
        second = importlib.util.module_from_spec(spec)
        assert first is not second
        spec.loader.exec_module(first)
        spec.loader.exec_module(first)  # again on the same object: nothing happens
        try:
            spec.loader.exec_module(second)
        except RuntimeError as error:
            print(error)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "Module 'tovalux' has already been imported. Re-initialisation is not supported.\n"


def test_failed_start_up_is_reported_and_retried_afresh():
    result = run_host("""
        import sys, traceback
        sys.modules["numpy"] = None
        try:
            import tovalux
        except ModuleNotFoundError as error:
            print(type(error).__name__, [f.name for f in traceback.extract_tb(error.__traceback__)][-1])
        assert "tovalux" not in sys.modules
        del sys.modules["numpy"]
        import tovalux
        print(tovalux.np.__name__, callable(tovalux.offsetDxDy))
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "ModuleNotFoundError init tovalux\nnumpy True\n"
