// Being written: the gzip byte source.
#include "platform/GzipSource.h"
