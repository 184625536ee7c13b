import os
import sys

# The module under test is the one this build produced, loaded by the pinned host.
sys.path.insert(0, os.environ.get("TOVALUX_BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build/tovalux")))
