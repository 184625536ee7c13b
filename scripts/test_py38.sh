#!/usr/bin/env bash
# The module as the board's host loads it: built against Python 3.8's own headers (with
# -Werror) and Debian's numpy headers, its symbols checked against that libpython3.8, and
# loaded by that Python 3.8 (tovalux/tests/board_python_load.py says what is checked).
#
#   [PYTHON38=/path/to/python3.8] bash scripts/test_py38.sh [build folder]   (default build-py38)
#
# The interpreter is $PYTHON38, else pyenv's 3.8. Debian 12 has no Python 3.8; without
# one this stage fails, saying so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
start=$SECONDS

python38=${PYTHON38-}
if [[ -z $python38 ]]; then
  pyenv_root=${PYENV_ROOT:-$HOME/.pyenv}
  command -v pyenv >/dev/null && pyenv_root=$(pyenv root)
  python38=$(ls -d "$pyenv_root"/versions/3.8*/bin/python3.8 2>/dev/null | sort -V | tail -n 1 || true)
fi
if [[ -z $python38 || ! -x $python38 ]]; then
  echo "test_py38.sh: no Python 3.8 here: set PYTHON38 to one built with its headers (pyenv's has them)" >&2
  exit 1
fi

dir=${1:-build-py38}
numpy_headers=$(/usr/bin/python3 -c 'import numpy; print(numpy.get_include())')
# The kernels are the plain build's (scripts/test.sh), brought up to date: only the module's
# host side is compiled against 3.8.
kernels=()
if [[ -f build/CMakeCache.txt ]]; then
  cmake --build build --target tovalux_kernels -j"$(nproc)" >/dev/null
  kernels=(-DTOVALUX_KERNELS="$PWD/build/tovalux/libtovalux_kernels.a")
fi
cmake -S . -B "$dir" -DVORLEN_COMPONENTS=tovalux -DCMAKE_CXX_FLAGS=-Werror "${kernels[@]}" \
      -DPython3_EXECUTABLE="$python38" -DPython3_NumPy_INCLUDE_DIR="$numpy_headers" >/dev/null
cmake --build "$dir" --target tovalux -j"$(nproc)"
"$python38" -E -s tovalux/tests/board_python_load.py "$PWD/$dir/tovalux"
echo "test_py38.sh: took $((SECONDS - start)) s" >&2
