/* Plays a file system whose lock service is down (an NFS mount without its
   lock daemon): every flock answers ENOLCK. Loaded with LD_PRELOAD. */
#define _GNU_SOURCE
#include <errno.h>
#include <sys/file.h>

int flock(int inDescriptor, int inOperation)
{
	(void)inDescriptor;
	(void)inOperation;
	errno = ENOLCK;
	return -1;
}
