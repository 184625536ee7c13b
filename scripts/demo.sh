#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs the laser analyses on
# the sample scans in samples/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/package_config.sh
bash scripts/setup.sh
# The plain build, as scripts/test.sh and the packages configure it.
package_config amd64
cmake -S . -B build "${package_args[@]}" >/dev/null
cmake --build build -j"$(nproc)"
PYTHONPATH=build/tovalux /usr/bin/python3 scripts/analyse_samples.py samples
