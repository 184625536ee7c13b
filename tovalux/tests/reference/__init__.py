"""The module's functions written in plain Python + numpy, one module per analysis
folder: the yardstick for the host-level tests (tovalux/tests) and the Python
benchmark scripts (tovalux/*/bench). Each shared helper is written once, in
scan_core, and the other modules import it into their own namespace."""
