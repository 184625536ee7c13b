// numpy's C interface for the module's host-side files. One table serves every
// file; the start-up loads it once, right after importing numpy.
#pragma once

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL tovalux_ARRAY_API
#ifndef TOVALUX_NUMPY_API_OWNER
#define NO_IMPORT_ARRAY
#endif
#include "capi_compat.h"

#include <numpy/arrayobject.h>
