// Being written: the VGM reader.
#include "engine/VgmReader.h"
