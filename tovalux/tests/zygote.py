"""Fresh interpreters at the cost of a fork, for cases that each need an interpreter that
has done nothing yet but a few imports.

A zygote is an interpreter that runs a prelude (those imports) once, then forks a child
for each run; the child runs its code as `python -c code args...` would have run it after
the same prelude, with its own standard output and error, and the zygote reports how it
ended. A case then pays for a fork, not for an interpreter's start and numpy's import."""
import json
import os
import subprocess
import sys
import tempfile

SERVER = r"""
import gc, json, os, sys, traceback
exec(compile(sys.argv[1], "<prelude>", "exec"), {"__name__": "__prelude__"})
gc.freeze()  # the prelude's objects stay out of the children's collections, and in shared pages
for line in sys.stdin:
    request = json.loads(line)
    sys.stdout.flush()
    sys.stderr.flush()
    pid = os.fork()
    if pid == 0:
        for fd, path in ((1, request["out"]), (2, request["err"])):
            os.dup2(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC), fd)
        sys.stdin = open(os.devnull)
        sys.argv = ["-c"] + request["argv"]
        status = 0
        try:
            exec(compile(request["code"], "<string>", "exec"), {"__name__": "__main__"})
        except SystemExit as end:
            status = end.code if isinstance(end.code, int) else (end.code is not None)
        except BaseException:
            traceback.print_exc()
            status = 1
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(status)
    print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]), flush=True)
"""


class Zygote:
    def __init__(self, prelude, env=None, cwd=None):
        self.process = subprocess.Popen([sys.executable, "-c", SERVER, prelude], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, env=env, cwd=cwd)

    def run(self, code, *argv):
        """What `python -c code argv...` gives after the prelude: returncode, stdout, stderr."""
        with tempfile.TemporaryDirectory() as folder:
            out, err = os.path.join(folder, "out"), os.path.join(folder, "err")
            request = {"code": code, "argv": list(argv), "out": out, "err": err}
            self.process.stdin.write(json.dumps(request) + "\n")
            self.process.stdin.flush()
            status = self.process.stdout.readline()
            assert status, "the zygote ended"
            with open(out) as stdout, open(err) as stderr:
                return subprocess.CompletedProcess(argv, int(status), stdout.read(), stderr.read())

    def close(self):
        self.process.stdin.close()
        self.process.wait()
