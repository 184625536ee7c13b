/* vnlog: one log per process, stamped lines, size-based rotation into
 * gzip-compressed numbered archives.
 *
 * The log directory holds "log_config.json" (level and route); the log file
 * is <dir><name>.log and its archives <dir><name>.log.<n>.gz, newest first.
 * VnLogWrite may be called from any thread without further locking.
 */
#ifndef VNLOG_H
#define VNLOG_H

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VNLOG_API __attribute__((visibility("default")))

VNLOG_API void SetLogLevel(int level);
VNLOG_API int GetLogLevel(void);
VNLOG_API void SetLogFileNum(int count);
VNLOG_API int GetLogFileNum(void);

VNLOG_API int VnLogOpen(const char* dir, const char* name);
VNLOG_API int VnLogRecreate(void);
VNLOG_API int VnLogWrite(int ignored, const char* text, int length);
VNLOG_API int VnLogClose(void);

VNLOG_API int VnLogLock(void);
VNLOG_API int VnLogUnLock(void);

VNLOG_API int DetectSystemResult(int status);

VNLOG_API int VnPthreadMutexInit(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr);
VNLOG_API int VnPthreadMutexLock(pthread_mutex_t* mutex);
VNLOG_API int VnPthreadMutexUnLock(pthread_mutex_t* mutex);
VNLOG_API int VnPthreadMutexDestroy(pthread_mutex_t* mutex);

#ifdef __cplusplus
}
#endif

#endif /* VNLOG_H */
