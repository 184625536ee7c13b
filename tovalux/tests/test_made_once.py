"""A generated set is made once for a build, and again when its making was cut short; its
paths hold wherever a run starts."""
import os

import pytest

import made_once


def test_a_set_is_made_once_and_again_after_a_cut(tmp_path, monkeypatch):
    monkeypatch.setattr(made_once, "BUILD", str(tmp_path))
    calls = []

    def make(folder):
        calls.append(folder)
        (folder / "scan.json").write_text("{}")
        return {"scan": (str(folder / "scan.json"),)}

    first = made_once.made_once("set", make)
    assert made_once.made_once("set", make) == first and len(calls) == 1
    os.remove(os.path.join(str(calls[0]), "made.pickle"))  # as a run killed before its record
    assert made_once.made_once("set", make) == first and len(calls) == 2

    def cut(folder):
        (folder / "half").write_text("")
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        made_once.made_once("other", cut)
    assert made_once.made_once("other", make)["scan"][0].startswith(str(tmp_path))
    folder = os.path.dirname(made_once.made_once("other", make)["scan"][0])
    assert sorted(os.listdir(folder)) == ["made.pickle", "scan.json"]  # the half-made file is gone


def test_a_set_made_under_a_relative_build_folder_holds_for_other_runs(tmp_path, monkeypatch):
    (tmp_path / "build").mkdir()
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(made_once, "BUILD", "build")

    calls = []

    def make(folder):
        calls.append(folder)
        (folder / "scan.json").write_text("{}")
        return {"scan": (str(folder / "scan.json"),)}

    made_once.made_once("set", make)
    # A run started elsewhere, given the same folder by its full path, reads the set.
    monkeypatch.chdir(tmp_path / "build")
    monkeypatch.setattr(made_once, "BUILD", str(tmp_path / "build"))
    made = made_once.made_once("set", make)
    assert os.path.exists(made["scan"][0]) and len(calls) == 1
