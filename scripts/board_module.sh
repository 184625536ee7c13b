#!/usr/bin/env bash
# Cross-builds the extension module for the printer's own Python 3.8 on the board (mipsel), for a
# firmware build to put into its root:
#
#   bash scripts/board_module.sh <Python include folder> <numpy include folder> [build folder]
#
# <Python include folder>  the board interpreter's include/python3.8: Python.h and the pyconfig.h
#                          of its mipsel build
# <numpy include folder>   numpy's core/include of the numpy on the board (numpy/arrayobject.h
#                          and the _numpyconfig.h of its mipsel build)
# build folder             default build-board-module
#
# and in the environment:
#
# PYTHON_SOABI        the tag of the board interpreter's extension modules, its
#                     sysconfig.get_config_var("SOABI") (default cpython-38-mipsel-linux-gnu)
# PYTHON38            a Python 3.8 that runs on this machine, for CMake's version check only
#                     (default pyenv's 3.8)
# VORLEN_MIPSEL_ROOT  the root whose C and C++ runtime the cross compiler builds against (default
#                     the target root of scripts/mipsel_root.sh)
# TOVALUX_KERNELS     the libtovalux_kernels.a of a cross-build of these sources against that
#                     root (e.g. build-mipsel/tovalux/), linked in place of compiling the kernels
#                     again (default: they are compiled here)
#
# The module is <build folder>/tovalux/tovalux.<PYTHON_SOABI>.so; `cmake --install <build folder>
# --component python3-tovalux` puts it into lib/python3.8/site-packages below the prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# < 2)); then
  sed -n '2,/^set -e/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
  exit 2
fi
python_include=$(realpath "$1")
numpy_include=$(realpath "$2")
dir=${3:-build-board-module}
python38=${PYTHON38:-$(ls -d "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.8*/bin/python3.8 2>/dev/null | sort -V | tail -n 1)}
if [[ -z $python38 || ! -x $python38 ]]; then
  echo "board_module.sh: no Python 3.8 here: set PYTHON38" >&2
  exit 1
fi
for header in "$python_include/Python.h" "$python_include/pyconfig.h" "$numpy_include/numpy/arrayobject.h"; do
  [[ -f $header ]] || { echo "board_module.sh: no $header" >&2; exit 1; }
done
root=${VORLEN_MIPSEL_ROOT:-${VORLEN_MIPSEL_CACHE:-/var/cache/vorlen-mipsel}/root}
[[ -n ${VORLEN_MIPSEL_ROOT-} ]] || bash scripts/mipsel_root.sh

cmake -S . -B "$dir" --no-warn-unused-cli -DVORLEN_COMPONENTS=tovalux \
      -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mipsel-linux-gnu.cmake -DVORLEN_MIPSEL_ROOT="$root" \
      -DPython3_EXECUTABLE="$python38" -DPython3_INCLUDE_DIR="$python_include" \
      -DPython3_NumPy_INCLUDE_DIR="$numpy_include" \
      -DVORLEN_PYTHON_SOABI="${PYTHON_SOABI:-cpython-38-mipsel-linux-gnu}" \
      -DTOVALUX_INSTALL_DIR=lib/python3.8/site-packages -DTOVALUX_KERNELS="${TOVALUX_KERNELS-}" >/dev/null
cmake --build "$dir" --target tovalux -j"$(nproc)"
ls "$dir"/tovalux/tovalux.*.so
