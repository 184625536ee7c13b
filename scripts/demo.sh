#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything and runs the laser analyses on
# the sample scans in samples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)"
PYTHONPATH=build/tovalux /usr/bin/python3 scripts/analyse_samples.py samples
