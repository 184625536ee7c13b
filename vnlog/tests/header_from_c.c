/* Compiled as C: the public header must serve C callers as it is. */
#include "vnlog.h"

int vnlog_file_num_from_c(void) { return GetLogFileNum(); }
